#pragma once
// What both RTA module tests send and read: a good inbound line, and the numbers of an answer.

#include <string>
#include <vector>

#include "RtaModulePeer.h"

namespace Kelvane::test {

inline const std::string kPart7 = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,x,y,PART7";

inline std::vector<long> numbersOf(const std::string& answer) { return RtaModulePeer::answerNumbers(answer); }

}  // namespace Kelvane::test
