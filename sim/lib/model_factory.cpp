/*
 * Turns a settings text into a ready device model and the line settings that go with it. The first
 * word picks a branch; the branch parses the text into that model's config, derives the line from
 * the config and builds the device from the same config, so line and device agree. The first
 * failure ends the call with null.
 */
#include "lib/model_factory.h"

#include <sstream>

#include "lib/bcast_heater.h"
#include "lib/brondel_unit.h"
#include "lib/draviks_unit.h"
#include "lib/miralbe_unit.h"
#include "lib/miraldo_unit.h"
#include "lib/miralet_unit.h"
#include "lib/miralfi_unit.h"
#include "lib/miralpe_unit.h"
#include "lib/miralro_unit.h"
#include "lib/miralzet_unit.h"
#include "lib/nbus_device.h"
#include "lib/orvik_unit.h"
#include "lib/pwm_unit_device.h"
#include "lib/rulmax_unit.h"
#include "lib/solvik_unit.h"
#include "lib/taskel_unit.h"

namespace sim {

// The line is assigned only after the settings have parsed, so on null it keeps the caller's
// values and only error tells what went wrong.
std::unique_ptr<DeviceModel> MakeDeviceModel(const std::string& text, LineConfig& line, std::string& error)
{
    std::istringstream words(text);
    std::string name;
    // Leading blanks are skipped. An empty text leaves name empty, matches no branch and ends as
    // an unknown model.
    words >> name;
    if (name == "nbus") {
        NBusConfig nbus;
        // The parser gets the whole text, model name included, not just the words after it.
        if (!ParseNBusConfig(text, nbus, error)) return nullptr;
        line = NBusLine(nbus);
        return std::make_unique<NBusDevice>(nbus);
    }
    if (name == "orvik") {
        OrvikConfig orvik;
        if (!ParseOrvikConfig(text, orvik, error)) return nullptr;
        // K-Line models built on the family config need only its family part for the line; models
        // with a line function of their own pass the whole config.
        line = KLineLine(orvik.family);
        return std::make_unique<OrvikDevice>(orvik);
    }
    if (name == "rulmax") {
        RulmaxConfig rulmax;
        if (!ParseRulmaxConfig(text, rulmax, error)) return nullptr;
        line = KLineLine(rulmax.family);
        return std::make_unique<RulmaxDevice>(rulmax);
    }
    if (name == "solvik") {
        SolvikConfig solvik;
        if (!ParseSolvikConfig(text, solvik, error)) return nullptr;
        line = KLineLine(solvik.family);
        return std::make_unique<SolvikDevice>(solvik);
    }
    if (name == "taskel") {
        // Shares its config type with draviks; the parser and the device type are what tell the
        // two apart.
        SevenByteConfig taskel;
        if (!ParseTaskelConfig(text, taskel, error)) return nullptr;
        line = KLineLine(taskel.family);
        return std::make_unique<TaskelDevice>(taskel);
    }
    if (name == "draviks") {
        SevenByteConfig draviks;
        if (!ParseDravikSConfig(text, draviks, error)) return nullptr;
        line = KLineLine(draviks.family);
        return std::make_unique<DravikSDevice>(draviks);
    }
    if (name == "miralet") {
        MiraletConfig miralet;
        if (!ParseMiraletConfig(text, miralet, error)) return nullptr;
        line = KLineLine(miralet.family);
        return std::make_unique<MiraletDevice>(miralet);
    }
    if (name == "miralbe") {
        MiralbeConfig miralbe;
        if (!ParseMiralbeConfig(text, miralbe, error)) return nullptr;
        // Here the line comes from the model's own function and the unit is built directly as the
        // device.
        line = MiralbeLine(miralbe);
        return std::make_unique<MiralbeUnit>(miralbe);
    }
    if (name == "miralfi") {
        MiralfiConfig miralfi;
        if (!ParseMiralfiConfig(text, miralfi, error)) return nullptr;
        line = KLineLine(miralfi.family);
        return std::make_unique<MiralfiDevice>(miralfi);
    }
    if (name == "miralpe") {
        MiralpeConfig miralpe;
        if (!ParseMiralpeConfig(text, miralpe, error)) return nullptr;
        line = KLineLine(miralpe.family);
        return std::make_unique<MiralpeDevice>(miralpe);
    }
    if (name == "miralro") {
        MiralroConfig miralro;
        if (!ParseMiralroConfig(text, miralro, error)) return nullptr;
        line = KLineLine(miralro.family);
        return std::make_unique<MiralroDevice>(miralro);
    }
    if (name == "miralzet") {
        MiralzetConfig miralzet;
        if (!ParseMiralzetConfig(text, miralzet, error)) return nullptr;
        line = KLineLine(miralzet.family);
        return std::make_unique<MiralzetDevice>(miralzet);
    }
    if (name == "brondel") {
        BrondelConfig brondel;
        if (!ParseBrondelConfig(text, brondel, error)) return nullptr;
        line = BrondelLine(brondel);
        return std::make_unique<BrondelUnit>(brondel);
    }
    if (name == "miraldo") {
        MiraldoConfig miraldo;
        if (!ParseMiraldoConfig(text, miraldo, error)) return nullptr;
        line = MiraldoLine(miraldo);
        return std::make_unique<MiraldoUnit>(miraldo);
    }
    if (name == "pwm") {
        PwmConfig pwm;
        if (!ParsePwmConfig(text, pwm, error)) return nullptr;
        line = PwmLine(pwm);
        return std::make_unique<PwmUnitDevice>(pwm);
    }
    // Three names lead to one parser and one device class. The name itself is not passed on
    // separately, but it is still the first word of text.
    if (name == "hestor" || name == "kobran" || name == "dravik") {
        BroadcastConfig broadcast;
        if (!ParseBroadcastConfig(text, broadcast, error)) return nullptr;
        line = BroadcastLine(broadcast);
        return std::make_unique<BroadcastHeater>(broadcast);
    }
    // Names must match exactly, case included: "Orvik" ends here with unknown model 'Orvik'. A new
    // model needs its own branch above this point.
    error = "unknown model '" + name + "'";
    return nullptr;
}

}  // namespace sim
