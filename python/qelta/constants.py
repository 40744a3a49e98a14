"""The header's family numbers and address ranges."""

# Families as the library's status functions number them (QELTA_FAMILY_...).
FAMILY_ANY = 0
FAMILY_CHANNEL = 1
FAMILY_TKB = 2
FAMILY_KR = 3
FAMILY_QV = 4
FAMILY_KAC = 5
FAMILY_DLM = 6
FAMILY_RFSIM = 7
FAMILY_V2T = 8
FAMILY_ZWL = 9
FAMILY_BLX = 10
FAMILY_KAC67 = 11
FAMILY_JXT = 12
FAMILY_WVK = 13

# The highest address each family's frame carries; the lowest is 0 (QELTA_..._ADDRESS_MAX).
KAC_ADDRESS_MAX = 255
KAC_DUMP_ADDRESS_MAX = 65535
TKB_ADDRESS_MAX = 65535
KR_ADDRESS_MAX = 65535
QV_ADDRESS_MAX = 65535  # QV controllers speak the TKB frame: a 16-bit address
DLM_ADDRESS_MAX = 255
VARIANT_ADDRESS_MAX = 255  # KAC67, JXT, WVK
