#pragma once
// The model's four lists of text rows (stock, firmware, library, program sets): one library-wide
// instance, built locked and empty. Changes need `mEdit`, which only `DasList::Clear` sets (for the
// length of the clear), so the lists stay empty for the life of the process.

#include <cstdint>
#include <vector>

#include "DataAccessSystem/DasTypes.h"

namespace DasApi {

typedef std::vector<CxStringVector> DasTextRows;

// One list of rows, each row a vector of cells. `Kind` only keeps the four lists apart as types.
template <int Kind>
class DasTextList {
  public:
    DasTextList() = default;
    virtual ~DasTextList() = default;

    // The cell's text; an empty text when the row or the column does not exist.
    const CxString& Get(uint16_t row, uint8_t column) const {
        static const CxString kEmpty;
        if (row >= mList.size() || column >= mList[row].size()) return kEmpty;
        return mList[row][column];
    }
    // A copy of the row; false when it does not exist.
    bool Get(uint16_t row, CxStringVector& values) const {
        if (row >= mList.size()) return false;
        values = mList[row];
        return true;
    }
    // The first row whose cell in `column` equals `text` (rows without that column skipped). A null
    // text, or one that begins with a space or a control byte, matches nothing.
    bool Find(uint16_t& row, uint8_t column, const uint8_t* text) const {
        row = 0;
        if (text == nullptr || text[0] < 32) return false;
        const size_t rows = mList.size() < 65536 ? mList.size() : 65536;
        for (size_t index = 0; index < rows; ++index) {
            const CxStringVector& cells = mList[index];
            if (column < cells.size() && cells[column] == text) {
                row = static_cast<uint16_t>(index);
                return true;
            }
        }
        return false;
    }
    bool Add(const CxStringVector& values) {
        if (mEdit) mList.push_back(values);
        return mEdit;
    }
    bool Update(uint16_t row, const CxStringVector& values) {
        if (!mEdit || row >= mList.size()) return false;
        mList[row] = values;
        return true;
    }
    bool Remove(uint16_t row) {
        if (!mEdit || row >= mList.size()) return false;
        mList.erase(mList.begin() + row);
        return true;
    }
    // Row count, capped at 65535.
    uint16_t GetCount() const { return mList.size() < 65535 ? static_cast<uint16_t>(mList.size()) : 65535; }

    bool mEdit = false;
    DasTextRows mList;
};

typedef DasTextList<0> DasStockList;
typedef DasTextList<1> DasFirmwareList;
typedef DasTextList<2> DasLibraryList;
typedef DasTextList<3> DasProgramSetList;

class DasList {
  public:
    DasList();
    virtual ~DasList();
    DasList(const DasList&) = delete;
    DasList& operator=(const DasList&) = delete;

    // Empties the four lists, each with `mEdit` set for the clear and false afterwards.
    void Clear();

    DasStockList mStock;
    DasFirmwareList mFirmware;
    DasLibraryList mLibrary;
    DasProgramSetList mProgramSet;

    static DasList sInstance;
};

}  // namespace DasApi
