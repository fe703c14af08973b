#ifndef CORVINEL_TESTS_SUPPORT_TEMPFOLDER_H
#define CORVINEL_TESTS_SUPPORT_TEMPFOLDER_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvinel::test {

// A fresh folder under the test temp directory, removed with its contents
// at the end of its scope. For tests that run without Qt.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = ::testing::TempDir() + "corvinel-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        }
        m_path = pattern;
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
