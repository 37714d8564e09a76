#pragma once
// What both RTA module tests send: a good inbound line.

#include <string>

namespace Kelvane::test {

inline const std::string kPart7 = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,x,y,PART7";

}  // namespace Kelvane::test
