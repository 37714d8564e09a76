// The data repository killed -9 at three moments of a weld and started again 2 s later: the
// records published while it is down are lost, those it stored are not (see CloudWeldKills.h for what is
// checked).

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

class CloudRepositoryKillTest : public CloudWeldKills {};

TEST_F(CloudRepositoryKillTest, ARepositoryKilledAtAnyMomentOfAWeldNeverMergesWelds) {
    run("KelvaneDataRepository");
}

}  // namespace
}  // namespace Kelvane::test
