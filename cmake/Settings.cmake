# SPDX-License-Identifier: GPL-3.0-or-later
# Build-time settings: the addresses, credits and limits the program uses.
# This is their one table: each row is a cache variable (change it with
# cmake -D NAME=value) and a field of corvinel::Settings. config/ turns the
# table into config-corvinel.h (config/config-corvinel.h.cmake), from which
# core/Settings.h makes the fields and config/BuildSettings.cpp the values.
# Adding a setting is adding a row.
#
# corvinel_setting(FIELD KIND NAME DEFAULT MEANING): KIND is Text or Seconds
# (a whole number from 1 to 99999).
set(CORVINEL_SETTING_ROWS "")
function(corvinel_setting field kind name default meaning)
  if(NOT kind MATCHES "^(Text|Seconds)$")
    message(FATAL_ERROR "Setting ${name}: the kind is Text or Seconds, not \"${kind}\"")
  endif()
  set(${name} "${default}" CACHE STRING "${meaning}")
  foreach(value IN ITEMS "${default}" "${${name}}")
    if(kind STREQUAL "Seconds" AND NOT value MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?$")
      message(FATAL_ERROR "${name} must be a whole number of seconds from 1 to 99999, not \"${value}\"")
    endif()
  endforeach()
  # Raw string literals take the texts as they are, quotes and backslashes too.
  set(row "    X(${field}, ${kind}, ${name}, R\"corvinel_setting(${default})corvinel_setting\", R\"corvinel_setting(${${name}})corvinel_setting\")")
  set(CORVINEL_SETTING_ROWS "${CORVINEL_SETTING_ROWS}${row} \\\n" PARENT_SCOPE)
endfunction()

corvinel_setting(providerDocumentUrl Text CORVINEL_PROVIDER_DOCUMENT_URL
  "https://riseup.net/provider.json" "Address of the service's provider document")
corvinel_setting(renewalCertUrl Text CORVINEL_RENEWAL_CERT_URL
  "https://api.black.riseup.net:443/3/cert" "Address of the client certificate endpoint used for renewal")
corvinel_setting(generatorAuthor Text CORVINEL_GENERATOR_AUTHOR
  "The Corvinel developers" "Author credit written into profile headers")
corvinel_setting(projectPageUrl Text CORVINEL_PROJECT_PAGE_URL
  "https://corvinel.example.org/" "The project's page")
corvinel_setting(serviceVpnPageUrl Text CORVINEL_SERVICE_VPN_PAGE_URL
  "https://riseup.net/vpn" "The service's VPN information page")
corvinel_setting(openVpnDownloadsUrl Text CORVINEL_OPENVPN_DOWNLOADS_URL
  "https://openvpn.net/community-downloads/" "Download page of the OpenVPN community client")
corvinel_setting(tunnelblickUrl Text CORVINEL_TUNNELBLICK_URL
  "https://tunnelblick.net/" "Web site of Tunnelblick")
corvinel_setting(extraCaFile Text CORVINEL_EXTRA_CA_FILE
  "" "PEM file trusted in addition to the system CA store (empty: none)")
corvinel_setting(readTimeoutSeconds Seconds CORVINEL_READ_TIMEOUT_SECONDS
  "30" "Seconds without a received byte after which a request is given up")
corvinel_setting(requestTimeoutSeconds Seconds CORVINEL_REQUEST_TIMEOUT_SECONDS
  "120" "Seconds a request may take in all, however steadily its bytes arrive")
