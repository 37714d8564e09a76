#pragma once
// Companion of the raw-data simulation that the bridge creates at start-up; it holds no
// behaviour of its own yet.

namespace Quorvantine {

class WeldReportSimulation {
  public:
    WeldReportSimulation() = default;
    virtual ~WeldReportSimulation() = default;

    void SetExampleVariable(int value) { exampleVariable = value; }
    int GetExampleVariable() const { return exampleVariable; }

  private:
    int exampleVariable = 10;
};

}  // namespace Quorvantine
