// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_TEMPFOLDER_H
#define CORVINEL_TESTS_SUPPORT_TEMPFOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace corvinel::test {

// A fresh folder under the test temp directory, removed with its contents
// at the end of its scope. For tests that run without Qt.
class TempFolder {
public:
    // parent: a folder name ending in '/'.
    explicit TempFolder(const std::string& parent = ::testing::TempDir())
    {
        // create_directory fails on a name that exists, so the folder is ours alone.
        static std::mt19937_64 names{std::random_device{}()};
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = parent + "corvinel-" + std::to_string(names());
            if (std::filesystem::create_directory(path, error)) {
                m_path = path;
                return;
            }
        }
        ADD_FAILURE() << "cannot make a temporary folder under " << parent << ": " << error.message();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace corvinel::test

#endif
