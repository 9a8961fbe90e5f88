// The command words oskin accepts. Every command that reaches the fendra service is named
// by one of them; "message" and "version" exist only as message names and are not words
// a user can type.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace oskin {

// The 33 words in their fixed order, built on first use and kept until the process ends.
const QStringList &commandCatalogue();

// Exact, case-sensitive membership. The byte form never matches a word that merely decodes
// to one (the comparison is on the raw bytes, so stray non-UTF-8 bytes cannot collapse into
// a catalogue word).
bool isCatalogueWord(const QString &word);
bool isCatalogueWord(const QByteArray &word);

}  // namespace oskin
