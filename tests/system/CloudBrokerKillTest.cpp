// The broker killed -9 at three moments of a weld; 2 s later every program is started again, as
// the system monitor does (see CloudWeldKills.h for what is checked).

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

class CloudBrokerKillTest : public CloudWeldKills {};

TEST_F(CloudBrokerKillTest, ABrokerKilledAtAnyMomentOfAWeldNeverMergesWelds) { run("KelvaneServer"); }

}  // namespace
}  // namespace Kelvane::test
