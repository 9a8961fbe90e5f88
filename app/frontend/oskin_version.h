// The version of this build of oskin, as `oskin -V` prints it.
#pragma once

#include <QByteArray>

namespace oskin {

// The name of the system this build runs on: "NTX64" on 64-bit Windows, otherwise the
// operating system and processor this binary was compiled for (for example "LINUXX86_64").
QByteArray oskinPlatformName();

// "Quindle Oskin Version: <platform>/<release>/<change>", without a line feed.
QByteArray oskinVersionLine();

}  // namespace oskin
