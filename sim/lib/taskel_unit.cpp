/*
 * Supplies the table that sets up the shared seven-byte unit as this one, and passes its settings
 * to the shared parser.
 */
#include "lib/taskel_unit.h"

namespace sim {

const SevenByteModel kTaskelModel = {
    "taskel", 1, true, true, true, true,
    {{41, 68, 69, CellSum::Sum16HighFirst}, {71, 238, 239, CellSum::Sum16HighFirst}},
    0, 255,
};

bool ParseTaskelConfig(const std::string& text, SevenByteConfig& config, std::string& error)
{
    return ParseSevenByteConfig(kTaskelModel, text, config, error);
}

}  // namespace sim
