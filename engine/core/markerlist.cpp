/*
 * Keeps marker payloads as owned copies in list order, with index checks on each access by index.
 */
#include "core/markerlist.h"

uint8_t TPxMarkerList::MarkerCode(int index) const { return Valid(index) ? items_[index].code : 0; }

// The pointer leads into the entry's own storage, so replacing, deleting or clearing that entry
// ends its use. An empty payload may give nullptr too.
const uint8_t* TPxMarkerList::MarkerData(int index) const {
  return Valid(index) ? items_[index].data.data() : nullptr;
}

size_t TPxMarkerList::MarkerLength(int index) const { return Valid(index) ? items_[index].data.size() : 0; }

int TPxMarkerList::IndexOf(uint8_t code) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].code == code) return i;
  return -1;
}

bool TPxMarkerList::Append(uint8_t code, const uint8_t* data, size_t length) {
  if (length > kMaxDataLength || (length > 0 && data == nullptr)) return false;
  items_.push_back(TMarker{code, std::vector<uint8_t>(data, data + length)});
  return true;
}

bool TPxMarkerList::Replace(int index, uint8_t code, size_t length, const uint8_t* data) {
  if (!Valid(index) || length > kMaxDataLength || (length > 0 && data == nullptr)) return false;
  items_[index] = TMarker{code, std::vector<uint8_t>(data, data + length)};
  return true;
}

// Later markers move down one index, so a loop that deletes should run from the end.
void TPxMarkerList::Delete(int index) {
  if (Valid(index)) items_.erase(items_.begin() + index);
}
