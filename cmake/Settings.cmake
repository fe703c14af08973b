# Build-time settings: the addresses and credits the program uses.
# Each becomes a compile definition of the app target (see app/BuildSettings.cpp).
set(CORVINEL_PROVIDER_DOCUMENT_URL "https://riseup.net/provider.json" CACHE STRING "Address of the service's provider document")
set(CORVINEL_RENEWAL_CERT_URL "https://api.black.riseup.net:443/3/cert" CACHE STRING "Address of the client certificate endpoint used for renewal")
set(CORVINEL_GENERATOR_AUTHOR "The Corvinel developers" CACHE STRING "Author credit written into profile headers")
set(CORVINEL_PROJECT_PAGE_URL "https://corvinel.example.org/" CACHE STRING "The project's page")
set(CORVINEL_SERVICE_VPN_PAGE_URL "https://riseup.net/vpn" CACHE STRING "The service's VPN information page")
set(CORVINEL_OPENVPN_DOWNLOADS_URL "https://openvpn.net/community-downloads/" CACHE STRING "Download page of the OpenVPN community client")
set(CORVINEL_TUNNELBLICK_URL "https://tunnelblick.net/" CACHE STRING "Web site of Tunnelblick")
set(CORVINEL_EXTRA_CA_FILE "" CACHE STRING "PEM file trusted in addition to the system CA store (empty: none)")
set(CORVINEL_READ_TIMEOUT_SECONDS "30" CACHE STRING "Seconds without a received byte after which a request is given up")
