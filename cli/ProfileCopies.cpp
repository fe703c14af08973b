// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProfileCopies.h"

#include "core/Failure.h"
#include "core/Pem.h"
#include "core/Renewal.h"
#include "core/TextEncoding.h"
#include "system/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>

namespace corvinel {
namespace {

// As many levels below a config folder as OpenVPN GUI looks into.
constexpr int FolderDepth = 20;

std::string Shown(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

// A path in the system's spelling (system/FileAccess.h) as Qt takes it.
QString QtPath(const std::string& path)
{
#ifdef _WIN32
    return QString::fromUtf8(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

// The base64 of the certificate, without the line ends and blanks in which
// a copy saved again may differ; empty when the text holds none.
std::string CertificateDigits(const std::string& block)
{
    std::string digits = ExtractPemBody(block, CertificateLabel);
    std::erase_if(digits, [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    return digits;
}

std::string HeldDigits(const DecodedText& file)
{
    return CertificateDigits(ProfileCertificateBlock(file.text));
}

// The one spelling of a path that tells two names of one file apart from two
// files; for a path that does not resolve, its absolute form.
QString Resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool SamePath(const QString& first, const QString& second)
{
#ifdef _WIN32
    constexpr Qt::CaseSensitivity Case = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity Case = Qt::CaseSensitive;
#endif
    return QString::compare(Resolved(first), Resolved(second), Case) == 0;
}

// Named as OpenVPN GUI takes a profile: something, a dot, the extension in
// any case; with no extension set, any file.
bool IsProfileName(const QString& name, const QString& extension)
{
    return extension.isEmpty() ||
           (name.size() > extension.size() + 1 && name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive));
}

// The profile files in the folder and below, each folder once however it is
// reached (two settings naming one, a link to a parent).
void CollectProfiles(const QString& folder, int depth, const QString& extension, std::set<QString>& seen,
                     std::vector<std::string>& found)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !seen.insert(canonical).second) {
        return;
    }
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (IsProfileName(entry.fileName(), extension)) {
            found.push_back(SystemPath(QDir::toNativeSeparators(entry.filePath())));
        }
    }
    if (depth == 0) {
        return;
    }
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        CollectProfiles(entry.filePath(), depth - 1, extension, seen, found);
    }
}

// What a renewal of the profile itself asks of its text.
void RequireRenewable(const DecodedText& file, const std::string& name)
{
    if (!file.exact) {
        throw Failure("The file \"" + name + "\" is not valid UTF-16 text");
    }
    RequireRenewableProfile(file.text, "The file \"" + name + "\"");
}

} // namespace

struct ProfileCopies::Ready {
    std::string path;
    std::unique_ptr<RenewalFile> file; // null when it cannot be renewed
    std::string why;
};

ProfileCopies::ProfileCopies(const ProfileCopiesContext& context, const std::string& oldCertificateBlock,
                             const std::string& profilePath)
    : m_out(context.out), m_err(context.err)
{
    const std::vector<QString>& folders = context.where.folders;
    if (context.verbose && !folders.empty()) {
        std::string list;
        for (const QString& folder : folders) {
            list += (list.empty() ? "" : ", ") + Shown(folder);
        }
        m_err << "corvinel-cli: looking for OpenVPN GUI's copies of the profile (*."
              << context.where.extension.toStdString() << ") in " << list << " and their sub-folders\n";
    }
    const std::string old = CertificateDigits(oldCertificateBlock);
    if (old.empty()) {
        return;
    }
    std::set<QString> seen;
    std::vector<std::string> candidates;
    for (const QString& folder : folders) {
        CollectProfiles(folder, FolderDepth, context.where.extension, seen, candidates);
    }
    for (const std::string& path : candidates) {
        if (SamePath(QtPath(path), QtPath(profilePath))) {
            continue;
        }
        // Read without a lock first: the other profiles there are no
        // business of this renewal, not even for a lock file beside them.
        try {
            if (HeldDigits(LoadTextFile(path)) != old) {
                continue;
            }
        } catch (const Failure&) {
            continue;
        }
        try {
            auto file = std::make_unique<RenewalFile>(path);
            // Renewed meanwhile by a renewal of its own.
            if (HeldDigits(file->contents()) != old) {
                continue;
            }
            RequireRenewable(file->contents(), path);
            file->checkCanBeReplaced();
            m_copies.push_back({path, std::move(file), {}});
        } catch (const Failure& failure) {
            m_copies.push_back({path, nullptr, failure.what()});
        }
    }
}

ProfileCopies::~ProfileCopies() = default;

int ProfileCopies::renew(const RenewedProfile& renewed)
{
    int failed = 0;
    for (Ready& ready : m_copies) {
        try {
            if (!ready.file) {
                throw Failure(ready.why);
            }
            const DecodedText& file = ready.file->contents();
            ready.file->replace(RenewedProfileText(file.text, renewed.credentials, renewed.newServiceCa),
                                file.encoding);
            m_out << "Renewed the client certificate in OpenVPN GUI's copy " << ready.path << '\n';
        } catch (const Failure& failure) {
            ++failed;
            m_err << "corvinel-cli: could not renew OpenVPN GUI's copy " << ready.path << ": " << failure.what()
                  << '\n';
        }
    }
    return failed;
}

std::string CopiesNotRenewedText(int failed)
{
    return std::to_string(failed) + (failed == 1 ? " copy" : " copies") +
           " of the profile in OpenVPN GUI's folders could not be renewed";
}

} // namespace corvinel
