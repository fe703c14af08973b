// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_ACCESSIBLEEVENTS_H
#define CORVINEL_TESTS_SUPPORT_ACCESSIBLEEVENTS_H

// Switches Qt's accessibility on as a screen reader's bridge does, and keeps
// what the bridge would be told: each event with the name and role of the
// object it is about, read when it was sent. One at a time.

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace corvinel::test {

class AccessibleEvents {
public:
    struct Heard {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role;
        QString name;
    };

    AccessibleEvents()
    {
        current() = this;
        m_previous = QAccessible::installUpdateHandler(&AccessibleEvents::record);
        platform()->setActive(true);
    }
    ~AccessibleEvents()
    {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        current() = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    std::vector<Heard> heard;

    std::vector<Heard> of(QAccessible::Event type) const
    {
        std::vector<Heard> found;
        for (const Heard& event : heard) {
            if (event.type == type) {
                found.push_back(event);
            }
        }
        return found;
    }

private:
    static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    static AccessibleEvents*& current()
    {
        static AccessibleEvents* events = nullptr;
        return events;
    }

    static void record(QAccessibleEvent* event)
    {
        QAccessibleInterface* about = event->accessibleInterface();
        if (current() != nullptr && about != nullptr) {
            current()->heard.push_back({event->type(), event->object(), about->role(), about->text(QAccessible::Name)});
        }
    }

    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace corvinel::test

#endif
