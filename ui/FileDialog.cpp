// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileDialog.h"

#include <QFileDialog>

namespace corvinel {

namespace {

// Asks for a file path, either from a modal QFileDialog or from an answer queued beforehand in
// file-level state that all FileDialog objects share. A confirmed path replaces the stored file
// name and so becomes the next preset; cancelling leaves the name as it was. The queue holds one
// answer, so queuing another replaces it.
struct Answer {
    bool confirmed = false;
    QString path;
};

std::optional<Answer> g_nextAnswer;
QString g_lastPreset;
std::optional<FileDialog::Kind> g_lastKind;

} // namespace

FileDialog::FileDialog(Kind kind) : m_kind(kind) {}

QString FileDialog::title() const
{
    return m_kind == Kind::Save ? QStringLiteral("Save file as") : QStringLiteral("Open existing file");
}

QString FileDialog::filter()
{
    return QStringLiteral("OpenVPN profiles (*.ovpn)");
}

bool FileDialog::execute(QWidget* parent)
{
    // Recorded before m_fileName can change, so lastPreset() gives the name offered, not the one
    // chosen.
    g_lastPreset = m_fileName;
    g_lastKind = m_kind;
    if (g_nextAnswer) {
        const Answer answer = *g_nextAnswer;
        // Used up by this call, confirmed or cancelled; the next execute() shows the real dialog
        // unless another answer is queued.
        g_nextAnswer.reset();
        if (answer.confirmed) {
            m_fileName = answer.path;
        }
        return answer.confirmed;
    }

    QFileDialog dialog(parent, title(), QString(), filter());
    dialog.setAcceptMode(m_kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name that does not exist yet is taken as it is, in both dialogs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectNameFilter(filter());
    if (!m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    m_fileName = chosen.first();
    return true;
}

void FileDialog::setNextAnswer(const QString& path)
{
    g_nextAnswer = Answer{true, path};
}

void FileDialog::setNextAnswerCancel()
{
    g_nextAnswer = Answer{false, QString()};
}

QString FileDialog::lastPreset()
{
    return g_lastPreset;
}

std::optional<FileDialog::Kind> FileDialog::lastKind()
{
    return g_lastKind;
}

} // namespace corvinel
