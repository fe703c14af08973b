// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_ACCESSIBLEINTERFACES_H
#define CORVINEL_UI_ACCESSIBLEINTERFACES_H

namespace corvinel {

// What screen readers are told about the controls whose Qt defaults say too
// little: the window is a window, not a filler; a ClickableLabel is a link
// (text) or a button (picture) with a press action. Safe to call repeatedly.
void InstallAccessibleInterfaces();

} // namespace corvinel

#endif
