// SPDX-License-Identifier: GPL-3.0-or-later
// Where the system's authorities are read from, and that the hashed directory
// trusts what the bundle trusts.
#include "net/SystemStore.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace corvinel;
using namespace corvinel::test;

namespace {

TEST(SystemStore, TheDirectoryAloneOnlyWhenItHoldsHashedCertificates)
{
    // The names that count have eight lowercase hex digits, a dot and a number. The last row
    // breaks this in one way per name: no number, seven digits, a letter beyond f, capitals, and a
    // tail after the number.
    const struct {
        std::vector<std::string> entries; // files made in the directory
        bool directoryAlone;
    } cases[] = {
        {{"ca-certificates.crt", "5ad8a5d6.0", "ISRG_Root_X1.pem"}, true},
        {{"002c0b4f.1"}, true},
        {{}, false},
        {{"ca-certificates.crt", "ISRG_Root_X1.pem"}, false}, // a bundle only
        {{"5ad8a5d6.r0"}, false},                             // a revocation list
        {{"5ad8a5d6.", "5ad8a5d.0", "5ad8a5dg.0", "5AD8A5D6.0", "5ad8a5d6.0x"}, false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        // The content is no certificate, and the first two rows still choose the directory, so the
        // choice rests on the file names alone.
        for (const std::string& name : c.entries)
            std::ofstream(folder.path() + "/" + name) << "x";
        const std::string bundle = folder.path() + "/ca-certificates.crt";
        const SystemStore store = ChooseSystemStore(bundle, folder.path());
        const std::string names = testing::PrintToString(c.entries);
        // An empty bundleFile means that the directory is used alone. hashedDir is the given
        // directory in either case.
        EXPECT_EQ(store.bundleFile, c.directoryAlone ? "" : bundle) << names;
        EXPECT_EQ(store.hashedDir, folder.path()) << names;
    }
    // No directory at all, or none configured: the bundle stays.
    for (const std::string& dir : {std::string("/nonexistent/corvinel-certs"), std::string()}) {
        const SystemStore store = ChooseSystemStore("/etc/bundle.crt", dir);
        EXPECT_EQ(store.bundleFile, "/etc/bundle.crt") << dir;
        EXPECT_EQ(store.hashedDir, dir);
    }
}

// Reads the certificates of a PEM file in order, each owned by its entry in the vector. A file
// that cannot be opened gives an empty list, which the caller has to check.
std::vector<std::unique_ptr<X509, decltype(&X509_free)>> ReadCertificates(const std::string& file)
{
    std::vector<std::unique_ptr<X509, decltype(&X509_free)>> certificates;
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "r"), &std::fclose);
    if (!in)
        return certificates;
    // The call returns null when it finds no further certificate, and that ends the loop.
    while (X509* x = PEM_read_X509(in.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(x, &X509_free);
    return certificates;
}

// When requests look authorities up in the directory instead of reading
// libcurl's bundle, each authority of the bundle must be found there.
TEST(SystemStore, TheHashedDirectoryFindsEveryAuthorityOfTheBundle)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no CA bundle or hashed directory: requests trust the Windows certificate store";
#endif
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_TRUE(curl);
    char* bundle = nullptr;
    // Asks libcurl for its built-in bundle path. The string belongs to libcurl and must not be
    // freed here.
    ASSERT_EQ(curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &bundle), CURLE_OK);
    const SystemStore store = SystemStoreForRequests();
    // With a bundle chosen, requests do not depend on the directory alone, so there is nothing to
    // compare.
    if (!store.bundleFile.empty())
        GTEST_SKIP() << "requests read the bundle " << store.bundleFile << " itself";
    ASSERT_NE(bundle, nullptr);
    const auto authorities = ReadCertificates(bundle);
    ASSERT_FALSE(authorities.empty()) << bundle;

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> lookup(X509_STORE_new(), &X509_STORE_free);
    // Registers the directory for lookups by subject hash; certificates are read from it when a
    // name is asked for.
    ASSERT_EQ(X509_STORE_load_path(lookup.get(), store.hashedDir.c_str()), 1);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    // No certificate or chain is given because nothing is verified: the context serves only to
    // look names up. It is declared after the store it uses, so it is freed first.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), lookup.get(), nullptr, nullptr), 1);
    for (const auto& authority : authorities) {
        // Returns a new list with its own references, or null if the name is not found. That is
        // why the loop tests found first and the list is released with its certificates
        // afterwards.
        STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(ctx.get(), X509_get_subject_name(authority.get()));
        bool same = false;
        for (int i = 0; found && i < sk_X509_num(found); ++i)
            same = same || X509_cmp(sk_X509_value(found, i), authority.get()) == 0;
        sk_X509_pop_free(found, X509_free);
        char name[256];
        // Writes at most the size of the buffer, so a very long name is cut in the message without
        // affecting the check.
        X509_NAME_oneline(X509_get_subject_name(authority.get()), name, sizeof name);
        EXPECT_TRUE(same) << name << " of " << bundle << " is not in " << store.hashedDir;
    }
}

} // namespace
