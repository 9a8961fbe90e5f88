// The wire form of a CommandMessage: compact JSON whose members are written in key order,
// behind a 4-byte big-endian signed length. Every key and value on the wire is a JSON
// string or an array of strings.
#pragma once

#include <QByteArray>

#include "app/frontend/command_message.h"

namespace oskin {

// {"<name>":{"<param>":{attributes},...},"messageversion":{"msgversion":"1"}}; the
// "messageversion" member is left out for the "version" command only. Cannot fail.
QByteArray toJson(const CommandMessage &command);

// Decodes a payload of the form above. Only catalogue words are taken as names (so a
// "message" or "version" payload decodes with an empty name); with several catalogue keys
// the last in key order names the command and the parameters of all of them accumulate.
// Bytes that are not JSON, or whose top level is not an object, give an empty command.
CommandMessage fromJson(const QByteArray &payload);

// The 4 header bytes: length as a signed 32-bit big-endian integer.
QByteArray frameHeader(qint32 length);

// Header followed by the payload of toJson(command).
QByteArray encodeFrame(const CommandMessage &command);

}  // namespace oskin
