// A face record whose first descriptor value tells it apart from the others, for the store tests.
#pragma once

#include "faced/store/FaceStore.h"

#include <vector>

namespace ovrano::faced {

inline FaceRecord Record(float first) {
    FaceRecord record;
    record.descriptor = {DescriptorKind::kDlib, std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    record.descriptor.values[0] = first;
    return record;
}

} // namespace ovrano::faced
