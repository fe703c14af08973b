// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AccessibleInterfaces.h"

#include "ui/ClickableLabel.h"
#include "ui/MainWindow.h"

#include <QAccessibleWidget>
#include <QKeySequence>

namespace corvinel {

namespace {

// Gives Qt's accessibility layer its own descriptions of two widget classes. Once
// InstallAccessibleInterfaces has registered CreateInterface, Qt asks it by class name for an
// interface; a ClickableLabel gets the adapter below, which reads role, name and state from the
// live label and turns a press action into click(). The adapter keeps no state of its own.
class AccessibleClickableLabel : public QAccessibleWidget {
public:
    explicit AccessibleClickableLabel(ClickableLabel* label) : QAccessibleWidget(label) {}

    QAccessible::Role role() const override { return label()->isLink() ? QAccessible::Link : QAccessible::Button; }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; without one the label's visible text serves, which is
        // empty for a picture.
        if (t == QAccessible::Name && label()->accessibleName().isEmpty()) {
            return label()->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = label()->isLink();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (label()->isEnabled()) {
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction()) {
            // Checked again here because the label may have been disabled since actionNames()
            // offered the press.
            if (label()->isEnabled()) {
                label()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction()) {
            // Has to agree with the keys ClickableLabel::keyPressEvent accepts.
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText),
                    QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText)};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    ClickableLabel* label() const { return static_cast<ClickableLabel*>(widget()); }
};

QAccessibleInterface* CreateInterface(const QString& className, QObject* object)
{
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String(ClickableLabel::staticMetaObject.className())) {
        return new AccessibleClickableLabel(static_cast<ClickableLabel*>(object));
    }
    if (className == QLatin1String(MainWindow::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    // Null tells Qt this factory has no match, so it goes on to the base class name and other
    // factories.
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    // The static's initialiser runs on the first call only, so later calls install nothing.
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(&CreateInterface);
        return true;
    }();
}

} // namespace corvinel
