// SPDX-License-Identifier: GPL-3.0-or-later
// app/resources/corvinel.rc.in as CMake fills it in, compiled with the MinGW
// resource compiler as a Windows build would, then read back from the .res
// file: version information, manifest and icon as Windows would find them.
#include "corvinel-version.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint16_t RtIcon = 3;
constexpr std::uint16_t RtGroupIcon = 14;
constexpr std::uint16_t RtVersion = 16;
constexpr std::uint16_t RtManifest = 24;

std::uint16_t Word(const std::string& b, std::size_t at)
{
    if (at + 2 > b.size()) {
        throw std::out_of_range("word past the end");
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t Dword(const std::string& b, std::size_t at)
{
    return Word(b, at) | static_cast<std::uint32_t>(Word(b, at + 2)) << 16;
}

std::uint32_t BigEndian32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(Word(b, at) & 0xFF) << 24 | static_cast<std::uint32_t>(Word(b, at) >> 8) << 16 |
           static_cast<std::uint32_t>(Word(b, at + 2) & 0xFF) << 8 | Word(b, at + 2) >> 8;
}

std::size_t Align4(std::size_t n)
{
    return (n + 3) & ~std::size_t{3};
}

// A UTF-16 text made of ASCII only, as every key and name here is; anything
// else shows up as '?', which makes a comparison fail.
std::string Utf16Z(const std::string& b, std::size_t& at)
{
    std::string out;
    for (std::uint16_t c = Word(b, at); c != 0; c = Word(b, at)) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
        at += 2;
    }
    at += 2;
    return out;
}

// A resource type or name: an ordinal (0xFFFF, n) or a text.
std::string NameOrOrdinal(const std::string& b, std::size_t& at)
{
    if (Word(b, at) == 0xFFFF) {
        const std::uint16_t ordinal = Word(b, at + 2);
        at += 4;
        return "#" + std::to_string(ordinal);
    }
    return Utf16Z(b, at);
}

struct Resource {
    std::string type;
    std::string name;
    std::uint16_t language;
    std::string data;
};

std::vector<Resource> ReadRes(const std::string& b)
{
    std::vector<Resource> out;
    std::size_t at = 0;
    while (at < b.size()) {
        const std::uint32_t dataSize = Dword(b, at);
        const std::uint32_t headerSize = Dword(b, at + 4);
        std::size_t p = at + 8;
        Resource r;
        r.type = NameOrOrdinal(b, p);
        r.name = NameOrOrdinal(b, p);
        p = Align4(p);
        r.language = Word(b, p + 6);
        if (at + headerSize + dataSize > b.size()) {
            throw std::out_of_range("resource data past the end");
        }
        r.data = b.substr(at + headerSize, dataSize);
        // The file starts with an empty entry that only marks the format.
        if (!(dataSize == 0 && r.type == "#0")) {
            out.push_back(r);
        }
        at = Align4(at + headerSize + dataSize);
    }
    return out;
}

// One node of a VS_VERSIONINFO tree: key, value and children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;
    std::string value; // bytes; for text nodes the text without its NUL
    std::vector<VersionNode> children;
};

VersionNode ReadVersionNode(const std::string& b, std::size_t at)
{
    VersionNode node;
    const std::size_t end = at + Word(b, at);
    const std::uint16_t valueLength = Word(b, at + 2);
    node.type = Word(b, at + 4);
    std::size_t p = at + 6;
    node.key = Utf16Z(b, p);
    p = Align4(p);
    if (node.type == 1) {
        std::size_t q = p;
        for (std::uint16_t i = 0; i < valueLength && Word(b, q) != 0; ++i, q += 2) {
            node.value += Word(b, q) < 0x80 ? static_cast<char>(Word(b, q)) : '?';
        }
        p += valueLength * 2u;
    } else {
        node.value = b.substr(p, valueLength);
        p += valueLength;
    }
    for (p = Align4(p); p < end; p = Align4(p + Word(b, p))) {
        node.children.push_back(ReadVersionNode(b, p));
    }
    return node;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empty when the MinGW resource compiler was not found at configure time.
constexpr std::string_view ResourceCompiler = CORVINEL_WINDRES;

class WindowsResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ResourceCompiler.empty()) {
            GTEST_SKIP() << "x86_64-w64-mingw32-windres was not found when configuring (Debian package "
                            "binutils-mingw-w64-x86-64)";
        }
        // A failure in SetUpTestSuite alone would show as skipped tests.
        ASSERT_NE(resources, nullptr) << compileError;
    }

    static void SetUpTestSuite()
    {
        if (ResourceCompiler.empty()) {
            return;
        }
        QTemporaryDir dir;
        const QString res = dir.filePath("corvinel.res");
        QProcess windres;
        windres.setProcessChannelMode(QProcess::MergedChannels);
        windres.setWorkingDirectory(CORVINEL_SOURCE_DIR "/app/resources");
        // The script CMake made from resources/corvinel.rc.in; the files it
        // names are found beside the template.
        windres.start(CORVINEL_WINDRES,
                      {"--preprocessor=" CORVINEL_CPP, "-i", CORVINEL_RESOURCE_SCRIPT, "-O", "res", "-o", res});
        if (!dir.isValid() || !windres.waitForFinished(60000) || windres.exitCode() != 0) {
            compileError = "compiling the resource script failed: " + windres.readAll().toStdString();
            return;
        }
        resources = new std::vector<Resource>(ReadRes(ReadFile(res.toStdString())));
    }
    static void TearDownTestSuite()
    {
        delete resources;
        resources = nullptr;
    }

    static const Resource& find(std::uint16_t type, const std::string& name)
    {
        for (const Resource& r : *resources) {
            if (r.type == "#" + std::to_string(type) && r.name == name) {
                return r;
            }
        }
        throw std::runtime_error("no resource " + std::to_string(type) + "/" + name);
    }

    static std::vector<Resource>* resources;
    static std::string compileError;
};

std::vector<Resource>* WindowsResources::resources = nullptr;
std::string WindowsResources::compileError;

TEST_F(WindowsResources, HoldsExactlyVersionManifestAndOneIcon)
{
    ASSERT_NE(resources, nullptr);
    std::set<std::string> kinds;
    for (const Resource& r : *resources) {
        kinds.insert(r.type + "/" + r.name);
        EXPECT_EQ(r.language, 0x0409) << r.type << "/" << r.name;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"#3/#1", "#14/MAINICON", "#16/#1", "#24/#1"}));
}

TEST_F(WindowsResources, VersionInformation)
{
    ASSERT_NE(resources, nullptr);
    const VersionNode root = ReadVersionNode(find(RtVersion, "#1").data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");

    // VS_FIXEDFILEINFO
    const std::string& fixed = root.value;
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(Dword(fixed, 0), 0xFEEF04BDu);
    EXPECT_EQ(Dword(fixed, 8), std::uint32_t{CORVINEL_VERSION_MAJOR} << 16 | CORVINEL_VERSION_MINOR)
        << "file version, major and minor";
    EXPECT_EQ(Dword(fixed, 12), std::uint32_t{CORVINEL_VERSION_PATCH} << 16 | CORVINEL_VERSION_TWEAK)
        << "file version, patch and tweak";
    EXPECT_EQ(Dword(fixed, 16), 0u) << "product version";
    EXPECT_EQ(Dword(fixed, 20), 0u) << "product version";
    EXPECT_EQ(Dword(fixed, 28), 0u) << "file flags";
    EXPECT_EQ(Dword(fixed, 32), 0x40004u) << "operating system";
    EXPECT_EQ(Dword(fixed, 36), 1u) << "file type: application";

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& stringInfo = root.children[0];
    EXPECT_EQ(stringInfo.key, "StringFileInfo");
    ASSERT_EQ(stringInfo.children.size(), 1u);
    const VersionNode& table = stringInfo.children[0];
    EXPECT_EQ(table.key, "040904E4");
    std::map<std::string, std::string> strings;
    for (const VersionNode& value : table.children) {
        EXPECT_EQ(value.type, 1) << value.key;
        EXPECT_TRUE(strings.emplace(value.key, value.value).second) << "twice: " << value.key;
    }
    const std::map<std::string, std::string> expected{
        {"Comments", ""},
        {"CompanyName", ""},
        {"FileDescription", "Convert RiseupVPN data to OpenVPN profile"},
        {"FileVersion", CORVINEL_VERSION},
        {"InternalName", "Corvinel"},
        {"LegalCopyright", CORVINEL_COPYRIGHT},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Corvinel"},
        {"ProductName", "Corvinel"},
        {"ProductVersion", ""},
    };
    EXPECT_EQ(strings, expected);

    const VersionNode& varInfo = root.children[1];
    EXPECT_EQ(varInfo.key, "VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(varInfo.children[0].key, "Translation");
    EXPECT_EQ(varInfo.children[0].value, std::string("\x09\x04\xE4\x04", 4)) << "0x0409, 1252 and nothing else";
}

TEST_F(WindowsResources, Manifest)
{
    ASSERT_NE(resources, nullptr);
    QXmlStreamReader xml(QByteArray::fromStdString(find(RtManifest, "#1").data));
    std::vector<std::map<std::string, std::string>> identities;
    std::map<std::string, std::string> executionLevel;
    std::set<std::string> supportedOs;
    std::map<std::string, std::string> texts; // element name -> text
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            std::map<std::string, std::string> attributes;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
            }
            if (xml.name() == u"assemblyIdentity") {
                identities.push_back(attributes);
            } else if (xml.name() == u"requestedExecutionLevel") {
                executionLevel = attributes;
            } else if (xml.name() == u"supportedOS") {
                supportedOs.insert(attributes["Id"]);
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            texts[path.join(QLatin1Char('/')).toStdString()] += xml.text().toString().toStdString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0]["version"], "1.0.0.0");
    EXPECT_EQ(identities[0]["processorArchitecture"], "*");
    EXPECT_EQ(identities[0]["type"], "win32");
    const std::map<std::string, std::string> commonControls{{"type", "win32"},
                                                            {"name", "Microsoft.Windows.Common-Controls"},
                                                            {"version", "6.0.0.0"},
                                                            {"processorArchitecture", "*"},
                                                            {"publicKeyToken", "6595b64144ccf1df"},
                                                            {"language", "*"}};
    EXPECT_EQ(identities[1], commonControls);
    EXPECT_EQ(texts["assembly/description"], "Convert RiseupVPN data to OpenVPN profile");
    EXPECT_EQ(executionLevel, (std::map<std::string, std::string>{{"level", "asInvoker"}, {"uiAccess", "false"}}));
    EXPECT_EQ(supportedOs, (std::set<std::string>{
                               "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
                               "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
                               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10
                           }));
    EXPECT_EQ(texts["assembly/application/windowsSettings/dpiAware"], "True");
    EXPECT_EQ(texts["assembly/application/windowsSettings/longPathAware"], "false");
}

TEST_F(WindowsResources, MainIconIsOne256PixelPngOf32Bits)
{
    ASSERT_NE(resources, nullptr);
    const std::string& group = find(RtGroupIcon, "MAINICON").data;
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(Word(group, 2), 1) << "icon, not cursor";
    ASSERT_EQ(Word(group, 4), 1) << "images";
    EXPECT_EQ(group[6], 0) << "width 256";
    EXPECT_EQ(group[7], 0) << "height 256";
    EXPECT_EQ(Word(group, 10), 1) << "planes";
    EXPECT_EQ(Word(group, 12), 32) << "bits per pixel";
    const std::string& image = find(RtIcon, "#" + std::to_string(Word(group, 18))).data;
    EXPECT_EQ(Dword(group, 14), image.size());

    ASSERT_GE(image.size(), 33u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian32(image, 16), 256u);
    EXPECT_EQ(BigEndian32(image, 20), 256u);
    EXPECT_EQ(image[24], 8) << "bits per channel";
    EXPECT_EQ(image[25], 6) << "RGBA";
    // The Windows icon shows the same picture the Linux icon theme gets.
    EXPECT_EQ(image, ReadFile(CORVINEL_SOURCE_DIR "/app/resources/corvinel.png"));
}

} // namespace
