// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_CLICKABLELABEL_H
#define CORVINEL_UI_CLICKABLELABEL_H

#include <QLabel>

namespace corvinel {

// A label or picture that acts when clicked: the About page's links and its
// picture. A click is a left-button release over it; from the keyboard it is
// reached with Tab (a click does not focus it) and pressed with Enter or
// Space; assistive technology presses it through its accessible action.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // Runs the click, whatever started it.
    void click();

    // Text is exposed as a link; a picture as a button.
    bool isLink() const { return pixmap().isNull(); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvinel

#endif
