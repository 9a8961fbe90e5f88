/*
 * Keeps the fixed list of command words and answers whether a text or a byte string is exactly one
 * of them. The QString overload uses QStringList::contains, and the byte overload compares each
 * word's Latin-1 bytes with the input. Both are case-sensitive, so an upper-case word never
 * matches.
 */
#include "app/frontend/command_catalogue.h"

namespace oskin {

const QStringList &commandCatalogue() {
    // A function-local static is initialised once, on the first call, even when first calls race,
    // so every caller gets the same list.
    static const QStringList words = {
        QStringLiteral("branchmappings"), QStringLiteral("branches"),      QStringLiteral("diff"),
        QStringLiteral("groups"),         QStringLiteral("branch"),        QStringLiteral("change"),
        QStringLiteral("pendingchange"),  QStringLiteral("client"),        QStringLiteral("workspace"),
        QStringLiteral("depot"),          QStringLiteral("group"),         QStringLiteral("job"),
        QStringLiteral("label"),          QStringLiteral("stream"),        QStringLiteral("user"),
        QStringLiteral("jobs"),           QStringLiteral("labels"),        QStringLiteral("pendingchanges"),
        QStringLiteral("resolve"),        QStringLiteral("revisiongraph"), QStringLiteral("revgraph"),
        QStringLiteral("streamgraph"),    QStringLiteral("streams"),       QStringLiteral("submit"),
        QStringLiteral("submittedchanges"), QStringLiteral("timelapse"),   QStringLiteral("timelapseview"),
        QStringLiteral("tlv"),            QStringLiteral("users"),         QStringLiteral("workspaces"),
        QStringLiteral("clients"),        QStringLiteral("shutdown"),      QStringLiteral("help"),
    };
    return words;
}

bool isCatalogueWord(const QString &word) {
    return commandCatalogue().contains(word, Qt::CaseSensitive);
}

bool isCatalogueWord(const QByteArray &word) {
    // Every catalogue word is ASCII, so comparing its Latin-1 bytes is an exact byte match.
    for (const QString &w : commandCatalogue())
        if (w.toLatin1() == word) return true;
    return false;
}

}  // namespace oskin
