/*
 * Builds a loaded data node from a plain power source description, on link 1 of the process-wide
 * DasData model. The opener gets the link and the node, then the loader pushes constants, lists,
 * units and tables through the node's setters and marks the configuration valid at the end. A list
 * or table record goes in before its own entries or fields. The loader reports a refused one as
 * false, which the opener turns into an exception.
 */
#include "PowerSourceNode.h"

#include <stdexcept>

#include "DataAccessSystem/DasData.h"

namespace Kelvane::test {

using DasApi::DasData;
using DasApi::DasDataLink;
using DasApi::DasDataListEntry;
using DasApi::DasDataNode;
using DasApi::DasDataTableField;

namespace {

CxString text(const std::string& s) { return CxString(s.begin(), s.end()); }

DasDataLink& linkOne() {
    if (DasData::sInstance.GetNetworkLink(1) == nullptr || !DasData::sInstance.ExternalLinkIsOpen(1, 0)) {
        // Links are numbered from 1 but the vector from 0, so link 1 is element 0, and the vector
        // must be sized before that element is touched. A link that already has a serial number is
        // not opened again.
        DasData::sLinkVector.resize(1);
        if (DasData::sLinkVector[0].GetSerialNumber() == 0) DasData::sLinkVector[0].OpenLink(0);
        DAS_SERIAL_T serial = 0;
        if (DasData::sInstance.OpenExternalLink(1, serial) != 1)
            throw std::runtime_error("link 1 not opened");
    }
    return *DasData::sInstance.GetNetworkLink(1);
}

}  // namespace

DAS_DATA_CONSTANT_T powerSourceConstant(const PowerSourceDescription& d) {
    // Value-initialised, so a member not set below stays zero. The counts taken from the vectors
    // cannot drift from the data, but 65535 is the largest that survives the cast.
    DAS_DATA_CONSTANT_T c{};
    c.PartNumber = d.partNumber;
    c.PartRevision = d.partRevision;
    c.TokenRevision = d.tokenRevision;
    c.MagicText = d.magicText;
    c.MagicValue = d.magicValue;
    c.PayloadSize = d.payloadSize;
    c.ConstantCount = static_cast<uint16_t>(d.constants.size());
    c.ListCount = static_cast<uint16_t>(d.lists.size());
    c.UnitCount = static_cast<uint16_t>(d.units.size());
    c.TableCount = static_cast<uint16_t>(d.tables.size());
    c.InfoCount = d.infoCount;
    c.StoredMemories = d.storedMemories;
    c.ActivePrograms = d.activePrograms;
    c.StoredPrograms = d.storedPrograms;
    return c;
}

bool loadPowerSourceDescription(DasDataNode& node, const PowerSourceDescription& d) {
    std::vector<AD_SYS_TABLE_CONSTANT_T> constants;
    for (const auto& constant : d.constants) constants.push_back({constant.token, constant.value});
    node.SetConfigConstantArray(constants.data(), constants.size());
    node.SetConfigConstant(powerSourceConstant(d));
    for (size_t l = 0; l < d.lists.size(); ++l) {
        const PowerSourceList& list = d.lists[l];
        AD_SYS_TABLE_LIST_T record{list.symbol, static_cast<uint16_t>(list.entries.size()), list.minimum,
                                   list.maximum};
        // A refusal returns at once and undoes nothing: records stored earlier stay in the node,
        // but this call does not mark them valid.
        if (!node.SetConfigList(record, l)) return false;
        for (size_t e = 0; e < list.entries.size(); ++e) {
            DasDataListEntry entry;
            entry.mSet.EntryID = list.entries[e].entryId;
            entry.mSet.ParentID = list.entries[e].parentId;
            entry.mText = text(list.entries[e].text);
            if (!node.SetConfigListEntry(entry, l, e)) return false;
        }
    }
    for (size_t u = 0; u < d.units.size(); ++u) {
        const PowerSourceUnit& unit = d.units[u];
        if (!node.SetConfigUnit({unit.unitId, unit.rawUnitId, unit.divisor, unit.multiplier, unit.bias, 0},
                                u)) {
            return false;
        }
    }
    for (size_t t = 0; t < d.tables.size(); ++t) {
        const PowerSourceTable& table = d.tables[t];
        // The field count is a single byte here, so 255 fields is the limit; 256 would be stored
        // as 0.
        AD_SYS_TABLE_LAYOUT_T layout{table.typeId,
                                     table.parentId,
                                     0,
                                     0,
                                     table.entryCount,
                                     static_cast<uint8_t>(table.fields.size()),
                                     0};
        if (!node.SetConfigTable(layout, t)) return false;
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const PowerSourceField& source = table.fields[f];
            DasDataTableField field;
            field.mSet.Token = source.token;
            field.mSet.Unit = source.unit;
            field.mSet.AltUnit = source.altUnit;
            field.mSet.SourceID = source.sourceId;
            field.mSet.Minimum = source.minimum;
            field.mSet.Maximum = source.maximum;
            field.mSet.Default = source.defaultValue;
            field.mText = text(source.name);
            if (!node.SetConfigTableField(field, t, f)) return false;
        }
    }
    // Kept last, so a load cut short by a refusal does not get here and the index is derived from
    // the complete set of records.
    node.SetNodeValidFlags(DAS_VALID_CONFIG);
    node.UpdateNodeConfigIndex();
    return true;
}

DasDataNode& openPowerSourceNode(AD_ADDRESS_T address, const PowerSourceDescription& description) {
    DasDataLink& link = linkOne();
    DAS_SERIAL_T serial = 0;
    // Success is the requested address coming back. For the default address 0 that makes 0 the
    // good result, so a test for non-zero would not do.
    if (link.OpenLinkNode(address, serial) != address) throw std::runtime_error("node not opened");
    DasDataNode& node = *link.GetNode(address);
    if (!loadPowerSourceDescription(node, description)) throw std::runtime_error("description refused");
    return node;
}

}  // namespace Kelvane::test
