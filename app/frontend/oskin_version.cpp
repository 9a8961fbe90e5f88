/*
 * Builds the version text oskin reports. The platform name is chosen at compile time from the
 * operating system and processor macros, then joined with the fixed release and change strings
 * into one line.
 */
#include "app/frontend/oskin_version.h"

#include <QString>

namespace oskin {

namespace {
const char kRelease[] = "2018.2";
const char kChange[] = "1687764";
}  // namespace

QByteArray oskinPlatformName() {
#if defined(_WIN64)
    return "NTX64";
#else
#if defined(__linux__)
    QByteArray system = "LINUX";
#elif defined(__APPLE__)
    QByteArray system = "MACOSX";
#elif defined(__FreeBSD__)
    QByteArray system = "FREEBSD";
#else
    QByteArray system = "UNIX";
#endif
#if defined(__x86_64__)
    // On Linux for x86-64 this gives "LINUX" + "X86_64" = "LINUXX86_64"; an unrecognised processor
    // leaves the system name on its own.
    return system + "X86_64";
#elif defined(__aarch64__)
    return system + "ARM64";
#elif defined(__i386__)
    return system + "X86";
#else
    return system;
#endif
#endif
}

QByteArray oskinVersionLine() {
    return "Quindle Oskin Version: " +
           QStringLiteral("%1/%2/%3").arg(QString::fromLatin1(oskinPlatformName()), kRelease, kChange).toUtf8();
}

}  // namespace oskin
