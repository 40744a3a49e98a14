# The system's export table, written down from its description: the names a host of QELTA.dll
# links or looks up, letter for letter. This is the reference the built libraries are checked
# against (export_table.cmake); it is not read by the build, and nothing here may be taken from
# src/exports.list, or the check would agree with itself.

# Exports with plain C names (stdcall on Windows). The aliases below are among them.
set(qelta_system_plain
  # channels, raw transfer, date-time text
  qeltaClearBuffer qeltaCloseChannel qeltaKelIntToStr qeltaOpenChannel qeltaReadData qeltaSetProtocol
  qeltaWriteData
  # TKB
  ksTKBClearBuffer ksTKBCloseChannel ksTKBConstructRecord ksTKBDeleteAllUserRecord
  ksTKBDeleteUserRecord ksTKBGetInfo ksTKBInitial ksTKBInsertMultiUserRecord ksTKBMatrixReadTable
  ksTKBMatrixWriteTable ksTKBOpenChannel ksTKBOpenChannelEX ksTKBPolling ksTKBPollingCommand
  ksTKBQueryUserRecord ksTKBRead ksTKBReadAnti ksTKBReadData ksTKBReadDevice ksTKBReadDeviceType
  ksTKBReadOtherParamenter ksTKBReadParamenter ksTKBReadPollingID ksTKBReadPollingIDTimeout
  ksTKBReadTable ksTKBReadTime ksTKBRestart ksTKBSearchDevice ksTKBSet ksTKBWriteAnti
  ksTKBWriteData ksTKBWriteDevice ksTKBWriteOtherParamenter ksTKBWriteParamenter ksTKBWritePollingID
  ksTKBWritePollingIDTimeout ksTKBWriteTable ksTKBWriteTime
  # KR
  krReadInfo krReadMiare krReadReaderStatus krReadRelayStatus krReadSensorStatus krReadTime
  krWriteAlarmRelay krWriteDoorRelay krWriteDoorSensorTime krWriteReaderStatus krWriteRelayPulseTime
  krWriteSensor krWriteTime
  # QV
  ksQVAddAuthorization ksQVCloseChannel ksQVDeleteAllAuthorization ksQVDeleteAuthorization
  ksQVGetInfo ksQVGetTime ksQVInitialize ksQVMatrixReadTable ksQVMatrixWriteTable ksQVOpenChannel
  ksQVPolling ksQVPublicFloor ksQVQueryAuthorization ksQVReadDeviceInfo ksQVReadParameter
  ksQVReadTable ksQVReleaseAlarm ksQVSetReader ksQVSetTime ksQVSub ksQVWriteParameter ksQVWriteTable
  # KAC
  kacAddCard kacAddCardEX kacAddCardFingerPrint kacAddCardFingerPrintEx kacAddMultiCardEX
  kacAddVenaEx kacAddVenaExOne kacAddVisitorCard kacAddZCard kacClearBuffer kacCloseChannel
  kacDelAllCard kacDelCard kacDelVisitorCard kacDelZCard kacDlmGetDateTime kacDlmSetDateTime
  kacDump460 kacDumpLegalCard kacFingerPrinterDeleteFP kacFingerPrinterInsertMultiUser
  kacFingerPrinterQueryMasterFP kacFingerPrinterQueryUser kacFingerPrinterUpdateMasterFP
  kacGetAgentCode kacGetDateTime kacGetEEData kacGetFlashData kacGetMifare kacGetParaData
  kacGetRAMData kacGetSensor kacGetSysParaData kacGetVersion kacHWRWCommand kacHWReadCommand
  kacHWReadCommandEX kacHWWriteCommand kacInitial kacM5BinToTxt kacM5DumpFile kacOpenChannel
  kacOpenChannelEX kacPolling kacPollingCommand kacReadData kacRelayAction kacRestart
  kacSetAgentCode kacSetCardCount kacSetDateTime kacSetEEData kacSetFlashData kacSetLanMode
  kacSetMifare kacSetParaData kacSetProtocol kacSetRAMData kacSetReader kacSetSysParaData
  kacVenaInsertMultiUser kacVenaInsertMultiUserOne kacVenaQueryUser kacVenaQueryUserOne kacWriteData
  # DLM, RF-SIM, V2T
  dlm57MFFingerDel dlm57MFFingerFirst dlm57MFFingerGet dlm57MFFingerSecond dlmClearBuffer
  dlmCloseChannel dlmDelOneCard dlmDelOntEvent dlmGetDuplexTime dlmGetFingerParameter
  dlmGetFingersSecurity dlmGetReadCardParameter dlmGetReleaseCode dlmGetStatus dlmHWReadCommand
  dlmHWReadCommandEX dlmHWWriteCommand dlmOpenChannel dlmPolling dlmPollingCommand dlmPollingCompress
  dlmPollingDLM dlmPollingUnCompress dlmRFSIMConnect dlmRFSIMDisConnect dlmRFSIMHWWriteCommand
  dlmRFSIMPolling dlmRFSIMReadCard dlmRFSIMReadCardGD dlmRFSIMReadCardSecurity dlmRFSIMWriteCard
  dlmRFSIMWriteCardNumberNM dlmRFSIMWriteCardNumberSecurity dlmRFSIMWriteCardSecurity
  dlmRFSIMWriteKeyNM dlmReadData dlmRestart dlmSetDeviceID dlmSetDuplexTime dlmSetFingerParameter
  dlmSetFingersSecurity dlmSetLedBuzzer dlmSetRFSIMMode dlmSetRFSIMParameter dlmSetReadCardParameter
  dlmSetReleaseCode dlmSetSend232 dlmSetStatus dlmV2TFingerVeinBeep dlmV2TFingerVeinChangeBank
  dlmV2TFingerVeinGetTemplate dlmV2TFingerVeinLed dlmV2TFingerVeinStartEncrypt
  dlmV2TFingerVeinVersion dlmV2THWWriteCommand dlmWriteData
  # ZWL, BLX
  ksBLXAlarmGetStatus ksBLXAlarmOnOff ksBLXAlarmRelease ksBroadcastZWLSet
  ksChangeIP ksChangeZWLPassword ksClearBuffer ksConstructRecord ksConstructRecordLOV
  ksDeleteAllUserRecord ksDeleteUserRecord ksFindZWL ksGetDeivePollingID ksGetZWLDeviceType
  ksGetZWLInfo ksGetZWLPollingTimeout ksInitialZWL ksInsertAllUserRecord ksInsertMultiUserRecord
  ksInsertUserRecord ksIsZWLOnLine ksLoginZWL ksLogoutZWL ksQueryUserRecord ksReadData ksReadDevice
  ksReadParamenter ksReadZWLDateTime ksReceiveACK ksReceiveAllUserRecord ksReceiveDoorStatus
  ksReceiveLog ksReceiveRecord ksSearchZWLDevice ksSetDeivePollingID ksSetZWLPollingTimeout
  ksUpdateUserRecord ksWriteData ksWriteDevice ksWriteParamenter ksWriteZWLDateTime ksZWLCloseSocket
  ksZWLOpenSocket ksZWLRead ksZWLReadTable ksZWLSet ksZWLWriteTable
  # KAC67, JXT, WVK
  kac67AddCard kac67DelAllCard kac67DelCard kac67GetDateTime kac67GetEEData kac67GetReadCardParameter
  kac67GetVersion kac67Polling kac67SetDateTime kac67SetEEData kac67SetReadCardParameter
)

# Exports with the decorated C form of their name: "_" name "@" argument bytes. No plain twin.
set(qelta_system_decorated
  _wvkPolling@32 _kac67GetSensor@16 _kac67RelayAction@20 _kacHWRWCommandRQF@36 _kacSetReaderRW@32
  _ksJXTAddCard@48 _ksJXTPolling@28 _ksJXTReadIO@24 _ksJXTReadParamenter@24 _ksJXTReadPower@24
  _ksJXTSetRelay@20 _ksQVConstructRecord@32 _dlmRFSIMWriteKeyDefault@20 _dlmRFSIMWriteKeySecurity@28)

# Functions exported under the Microsoft type-encoding name of their declaration (stdcall "YG",
# result int "H"), name=symbol. ksTKBPollingCommand is also a plain export of another function.
set(qelta_system_type_encoded
  # kac67GetDoorRelayMode(int, int*, void*, unsigned)
  "kac67GetDoorRelayMode=?kac67GetDoorRelayMode@@YGHHPAHPAXI@Z"
  # kac67SetDoorRelayMode(int, unsigned char, unsigned char, void*, unsigned)
  "kac67SetDoorRelayMode=?kac67SetDoorRelayMode@@YGHHEEPAXI@Z"
  # kacAddCardFingerPrintVaild(int, char*, int, char*, int, int, char, unsigned char*, unsigned char*,
  #     void*, unsigned, unsigned char*)
  "kacAddCardFingerPrintVaild=?kacAddCardFingerPrintVaild@@YGHHPADH0HHDPAE1PAXI1@Z"
  # kacAddCardFingerPrintVaildEx(int, char*, int, char*, int, char*, int, int, char, unsigned char*,
  #     unsigned char*, void*, unsigned, unsigned char*)
  "kacAddCardFingerPrintVaildEx=?kacAddCardFingerPrintVaildEx@@YGHHPADH0H0HHDPAE1PAXI1@Z"
  # kacGetProtocol(int*, int*, void*)
  "kacGetProtocol=?kacGetProtocol@@YGHPAH0PAX@Z"
  # ksQVSet(void*, int, int, unsigned char*, int, unsigned char*, int*, int*, unsigned)
  "ksQVSet=?ksQVSet@@YGHPAXHHPAEH1PAH2I@Z"
  # ksTKBPollingCommand(void*, int, int, unsigned char*, int*, int*, unsigned)
  "ksTKBPollingCommand=?ksTKBPollingCommand@@YGHPAXHHPAEPAH2I@Z"
  # dlmRFSIMHWWriteCommandIM(void*, int, int, unsigned char*, int, unsigned char*, int*, unsigned)
  "dlmRFSIMHWWriteCommandIM=?dlmRFSIMHWWriteCommandIM@@YGHPAXHHPAEH1PAHI@Z")

# The header declares the type-encoded functions with C linkage: a Microsoft compiler calls them by
# these stdcall symbols, which the import library binds to the type-encoded names above.
set(qelta_c_symbols_of_type_encoded
  _kac67GetDoorRelayMode@16 _kac67SetDoorRelayMode@20 _kacAddCardFingerPrintVaild@48
  _kacAddCardFingerPrintVaildEx@56 _kacGetProtocol@12 _ksQVSet@36 _dlmRFSIMHWWriteCommandIM@32)

# Names of one entry point, a row each (the type-encoded ones carry that name on Windows).
set(qelta_system_aliases
  "qeltaOpenChannel|ksQVOpenChannel|ksTKBOpenChannel|dlmOpenChannel"
  "kacCloseChannel|qeltaCloseChannel|ksQVCloseChannel|ksTKBCloseChannel|ksZWLCloseSocket|dlmCloseChannel"
  "ksTKBReadData|ksReadData"
  "qeltaWriteData|ksTKBWriteData|ksWriteData|dlmWriteData"
  "kacClearBuffer|qeltaClearBuffer|ksClearBuffer|ksTKBClearBuffer|dlmClearBuffer"
  "kacGetSensor|kac67GetDoorRelayMode"
  "kac67GetDateTime|kacDlmGetDateTime"
  "kac67SetDateTime|kacDlmSetDateTime")

# Placeholders: six classes with a default constructor and a copy assignment (one body for all six
# constructors, one for all six assignments), six functions of no arguments (caller cleans) and
# six int variables.
set(qelta_system_placeholders CTKB3 CQELTA CZWL3 CDLM CLOV7000 CLOV7TIR)
set(qelta_system_placeholder_units TKB3 QELTA ZWL3 DLM LOV7000 LOV7TIR)

# On Linux the type-encoded ksTKBPollingCommand and the placeholder class members are C++ symbols;
# as the demangler prints them:
set(qelta_linux_cxx
  "ksTKBPollingCommand(void*, int, int, unsigned char*, int*, int*, unsigned int)")

# This library's own exports beyond the system's table: qelta-prefixed, plain C names, each named
# in the README's list of extensions. A new extension export is added here, one name a line.
set(qelta_extensions
  qeltaStatusText
  qeltaStatusName
  qeltaStatusClass
  qeltaStatusClassName
  qeltaStatusTextFor
  qeltaGetVersion
  qeltaSetTrace
  qeltaSetTraceFile
  qeltaSetSerialPortPath
  qeltaSetChannelAgentCode
  qeltaClearChannelAgentCode
  qeltaSetRFSIMKeys
  qeltaSetV2TDerivation
  qeltaDlmPollRecords
  qeltaZwlReceivePushed
)
