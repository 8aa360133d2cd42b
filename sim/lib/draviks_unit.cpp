/*
 * Holds the Dravik S parameters and parses its settings text by handing them to the shared
 * seven-byte parser.
 */
#include "lib/draviks_unit.h"

namespace sim {

const SevenByteModel kDravikSModel = {
    "draviks", 0, true, false, true, false, {{48, 165, 166, CellSum::Sum16HighFirst}}, 48, 167,
};

bool ParseDravikSConfig(const std::string& text, SevenByteConfig& config, std::string& error)
{
    return ParseSevenByteConfig(kDravikSModel, text, config, error);
}

}  // namespace sim
