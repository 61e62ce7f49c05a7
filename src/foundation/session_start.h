// When the start-up session asks for the user info. Its request loads the TLS libraries, which
// the sign-in page does not draw with; the client asks once its first frame is drawn.
#pragma once

namespace SessionStart {

// False (the default): ClientLifecycle::start asks at once.
void setAfterFirstFrame(bool after);
bool afterFirstFrame();

// A window that never draws still gets its session after this long.
inline constexpr int maxWaitMs = 3000;

} // namespace SessionStart
