// KelvaneModule killed -9 at three moments of a weld and started again 2 s later (see CloudWeldKills.h for
// what is checked).

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

class CloudModuleKillTest : public CloudWeldKills {};

TEST_F(CloudModuleKillTest, AModuleKilledAtAnyMomentOfAWeldNeverMergesWelds) { run("KelvaneModule"); }

}  // namespace
}  // namespace Kelvane::test
