// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_FILEDIALOG_H
#define CORVINEL_UI_FILEDIALOG_H

#include <QString>

#include <optional>

class QWidget;

namespace corvinel {

// The window's save and open dialogs: one file type ("OpenVPN profiles",
// *.ovpn), no overwrite question, no must-exist check, no default suffix.
// The file name is kept from one use to the next, so a second save or open
// starts from the last file.
class FileDialog {
public:
    enum class Kind { Save, Open };

    explicit FileDialog(Kind kind);

    Kind kind() const { return m_kind; }
    QString title() const;
    static QString filter();

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Shows the dialog modally with the file name preset. True when the user
    // confirmed: fileName() is then the full chosen path.
    bool execute(QWidget* parent);

    // Test hooks: the next execute() answers without showing anything, with
    // the given path or as cancelled. lastPreset() is the file name the last
    // execute() offered.
    static void setNextAnswer(const QString& path);
    static void setNextAnswerCancel();
    static QString lastPreset();
    static std::optional<Kind> lastKind();

private:
    Kind m_kind;
    QString m_fileName;
};

} // namespace corvinel

#endif
