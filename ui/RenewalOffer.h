// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_RENEWALOFFER_H
#define CORVINEL_UI_RENEWALOFFER_H

#include <QString>

#include <string>

class QWidget;

namespace corvinel {

// After the window has saved a profile: asks the system whether it renews
// that file daily already, and then says so and offers to stop it; else asks
// the user whether it should, and registers what "corvinel-cli schedule FILE"
// registers only on a yes. Nothing is kept by the program: the system is
// asked each time. When the system cannot be asked or refuses, one sentence
// says so and nothing changes. `text` is what was saved: a profile without
// the blocks renew replaces gets no offer.
void OfferRenewal(QWidget* parent, const QString& path, const std::string& text);

// Test hook: false leaves the offer out, for tests of other things.
void SetRenewalOffered(bool offered);

} // namespace corvinel

#endif
