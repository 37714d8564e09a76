/*
 * Builds the single shared set of text lists and empties it, unlocking each list only for as long
 * as its clear takes.
 */
#include "DataAccessSystem/DasList.h"

namespace DasApi {

namespace {

template <int Kind>
void clearList(DasTextList<Kind>& list) {
    list.mEdit = true;
    list.mList.clear();
    list.mEdit = false;
}

}  // namespace

DasList DasList::sInstance;

DasList::DasList() { Clear(); }

DasList::~DasList() = default;

void DasList::Clear() {
    clearList(mStock);
    clearList(mFirmware);
    clearList(mLibrary);
    clearList(mProgramSet);
}

}  // namespace DasApi
