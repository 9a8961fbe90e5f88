/*
 * Looks up a catalogue message by identity, scanning every catalogue in kAllCatalogues order.
 */
#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

const MessageId* FindCatalogueMessage(int identity) {
    for (const MessageCatalogue& catalogue : kAllCatalogues) {
        for (const MessageId* id = catalogue.begin; id != catalogue.end; ++id) {
            // The first match wins, so a duplicated identity resolves to the earliest catalogue.
            if (id->Identity() == identity) return id;
        }
    }
    return nullptr;
}

}  // namespace clientlib
