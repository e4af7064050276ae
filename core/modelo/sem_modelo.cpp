// The engine of the edition without the local model: no server process is ever started, so a
// stop has nothing to end.
#include "korvane/modelo/motor.hpp"

namespace korvane {

void parar_motor_ia(MotorIa) {}

}  // namespace korvane
