#pragma once
// The texts of the dead-reckoning calibration panel and its information window, as the user
// sees them (the padding lines the instructions up in the window).

inline constexpr char kDrConfirmText[] =
    "Start Calibration will clear\r\n\r\nall calibrated data !\r\n\r\nAre you sure to continue ?";
inline constexpr char kDrStep1Text[] =
    "1. Stop the car                    \r\n\r\n2. Assure the GNSS is in fix status\r\n\r\n"
    "3. Wait for 2 minutes              ";
inline constexpr char kDrStep2Text[] =
    "1. Vehicle speed >= 30 Km/h        \r\n\r\n2. Drive in straight road sections \r\n\r\n"
    "3. Time >= 5 min                   ";
inline constexpr char kDrStep3Text[] =
    "1. Vehicle speed >= 30 Km/h        \r\n\r\n2. Drive in circular route         \r\n\r\n"
    "3. Counterclockwise*3              \r\n\r\n4. Clockwise*3                     ";
inline constexpr char kDrOdometerAbort[] =
    "Can not receive valid ODOmeter data !\r\n\r\nDR function has been aborted !";
inline constexpr char kDrUartAbort[] =
    "Can not receive valid data from UART !\r\n\r\nDR function has been aborted !";
inline constexpr char kDrCanAbort[] =
    "Can not receive CAN-bus data !\r\n\r\nDR function has been aborted !";
inline constexpr char kDrUnknownType[] = "Can not  Identify DR type !";
inline constexpr char kDrReady[] = "DR Ready !";
inline constexpr char kDrUartReady[] = " UART Ready !";
inline constexpr char kDrCanReady[] = " CAN_Bus Ready !";
inline constexpr char kDrStepOk[] = "OK";

// How long the step instructions stay open before they close themselves, in seconds.
inline constexpr int kDrInstructionSeconds = 10;
