// The parameter tables of the two PWM units: the same 170 rows, which differ
// only in three text sizes (the Fernlink code row and the codes of fault
// records 4 and 6). The rows live once, in pwm_pardef_rows.inc.
#include "core/parflags.h"
#include "devices/special/pwm_unit.h"

const ParDefinition aPexorParDef[kPwmParCount] = {
#define PWM_SIZE_FERNLINK_CODE 40
#define PWM_SIZE_FAULT_CODE_4 40
#define PWM_SIZE_FAULT_CODE_6 40
#include "devices/special/pwm_pardef_rows.inc"
#undef PWM_SIZE_FERNLINK_CODE
#undef PWM_SIZE_FAULT_CODE_4
#undef PWM_SIZE_FAULT_CODE_6
};

const ParDefinition aPemrikParDef[kPwmParCount] = {
#define PWM_SIZE_FERNLINK_CODE 80
#define PWM_SIZE_FAULT_CODE_4 20
#define PWM_SIZE_FAULT_CODE_6 20
#include "devices/special/pwm_pardef_rows.inc"
#undef PWM_SIZE_FERNLINK_CODE
#undef PWM_SIZE_FAULT_CODE_4
#undef PWM_SIZE_FAULT_CODE_6
};
