-- qelta.lua: a Wireshark dissector for the qelta library's trace captures (pcapng on link type
-- 147, LINKTYPE_USER0). Open a capture with
--   wireshark -X lua_script:qelta.lua capture.pcapng
-- or install this file into Wireshark's plugin folder (the qelta-tools package does).
--
-- Each packet is one frame written, one chunk read or one datagram, behind the library's
-- 16-byte packet header (version, direction, transport, family, channel id, exchange number,
-- peer name). The chunks read in one exchange are put back together: the reply is decoded in
-- the packet whose chunk completes it. The header's family only picks the decoder; every field
-- is taken from the frame bytes.
--
-- Fields for filters (see docs/troubleshooting.md):
--   qelta.family        "tkb", "qv", "kr", "kac", "kac67", "jxt", "wvk", "dlm", "rfsim", "v2t",
--                       "zwl", "blx", "unknown"
--   qelta.direction     1 written, 2 read, 3 datagram sent, 4 datagram received, 0 a note
--   qelta.address       the device address the frame carries
--   qelta.command       the command code (ZWL: 16 bits)
--   qelta.command_name  its name in the library's command tables
--   qelta.crc_ok        1 the CRC (or XOR) is good, 0 it is bad; absent when it cannot be
--                       checked (the frame carries a masked secret)
--   qelta.status        the device's status byte in a reply
--   qelta.card          a card number in a poll record, as hexadecimal digits
-- e.g.  qelta.family == "kac" && qelta.crc_ok == 0
--
-- Preferences: qelta.agent_code, the KAC agent code as six hexadecimal digits. The trace masks
-- the agent-code bytes and the CRC of a frame carrying them; with the code given, the dissector
-- shows what that CRC would be.

local qelta = Proto("qelta", "qelta device frames")

local FAMILIES = {
  [0] = "unknown", [1] = "channel", [2] = "tkb", [3] = "kr", [4] = "qv", [5] = "kac", [6] = "dlm",
  [7] = "rfsim", [8] = "v2t", [9] = "zwl", [10] = "blx", [11] = "kac67", [12] = "jxt", [13] = "wvk",
}
local DIRECTIONS = { [0] = "note", [1] = "written", [2] = "read", [3] = "datagram sent", [4] = "datagram received" }
local TRANSPORTS = { [1] = "serial", [2] = "TCP", [3] = "UDP" }
local KAC_TYPES = {
  [0x00] = "read", [0x01] = "write", [0x02] = "read/write", [0x10] = "polling", [0x1F] = "polling (alternative)",
  [0x11] = "restart",
}
local TKB_KINDS = { [0x02] = "set", [0x10] = "polling" }
local DLM_KINDS = { [0x00] = "read", [0x01] = "write", [0x10] = "poll", [0x11] = "restart" }
local KAC_STATUS = {
  [0] = "success", [1] = "error (1001)", [2] = "status 2 (1106)", [3] = "status 3 (1007)", [4] = "status 4 (1008)",
}
local QV_STATUS = {
  [0] = "success", [1] = "error (1001)", [2] = "status 2 (1006)", [3] = "status 3 (1007)", [4] = "status 4 (1008)",
}
local DLM_STATUS = {
  [0] = "success", [1] = "error (1001)", [2] = "status 2 (1006)", [3] = "status 3 (1007)", [4] = "status 4 (1008)",
  [5] = "status 5 (1009)",
}
local ZWL_STATUS = {
  [0] = "success", [1] = "error (1001)", [2] = "status 2 (1109)", [3] = "status 3 (1007)", [4] = "status 4 (1011)",
}
local ZWL_ACKNOWLEDGE = 0x0504
local MASK = 0x2A

-- The library's command tables (family, kind, code, name): kind 0 a read (KAC, DLM) or any
-- command (TKB, ZWL), 1 a write, 2 a KAC read/write. tests/wireshark/command_tables.py checks
-- that they agree with the library's sources.
local COMMAND_ROWS = {
-- commands: begin
  {"kac", 0, 0x01, "GetClock"},
  {"kac", 0, 0x04, "GetSensor"},
  {"kac", 0, 0x05, "GetVersion"},
  {"kac", 0, 0x12, "GetPara"},
  {"kac", 0, 0x14, "GetSysPara"},
  {"kac", 0, 0x36, "GetMifare"},
  {"kac", 0, 0x42, "GetAgentCode"},
  {"kac", 1, 0x01, "SetClock"},
  {"kac", 1, 0x02, "Relay"},
  {"kac", 1, 0x05, "AddCard"},
  {"kac", 1, 0x06, "DelCard"},
  {"kac", 1, 0x07, "AddZCard"},
  {"kac", 1, 0x08, "DelZCard"},
  {"kac", 1, 0x11, "SetReader"},
  {"kac", 1, 0x12, "SetPara"},
  {"kac", 1, 0x14, "SetSysPara"},
  {"kac", 1, 0x15, "RelayPair"},
  {"kac", 1, 0x16, "AddCards"},
  {"kac", 1, 0x19, "SetReaderRw"},
  {"kac", 1, 0x36, "SetMifare"},
  {"kac", 2, 0x03, "InitialA"},
  {"kac", 2, 0x09, "InitialB"},
  {"kac", 2, 0x1F, "Insert"},
  {"kac", 2, 0x20, "Query"},
  {"kac", 2, 0x23, "Master"},
  {"kac", 2, 0x29, "InsertOne"},
  {"kac", 2, 0x2A, "QueryOne"},
  {"kac67", 0, 0x02, "GetSensor"},
  {"kac67", 0, 0x0C, "GetClock"},
  {"kac67", 1, 0x02, "SetDoorRelayMode"},
  {"kac67", 1, 0x0D, "SetClock"},
  {"kac67", 1, 0x14, "RelayValue"},
  {"kac67", 1, 0x15, "RelayPair"},
  {"kac67", 1, 0x17, "RelayOther"},
  {"kac67", 1, 0x28, "WriteMemory"},
  {"kac67", 1, 0x29, "ReadMemory"},
  {"kac67", 1, 0x2A, "AddCard"},
  {"kac67", 1, 0x2B, "DelCard"},
  {"kac67", 1, 0x2E, "DelAllCards"},
  {"jxt", 0, 0x04, "ReadIo"},
  {"jxt", 0, 0x12, "ReadParameter"},
  {"jxt", 0, 0x15, "ReadPower"},
  {"jxt", 1, 0x02, "SetRelay"},
  {"jxt", 1, 0x05, "AddCard"},
  {"tkb", 0, 0x01, "ReadParameter"},
  {"tkb", 0, 0x02, "WriteParameter"},
  {"tkb", 0, 0x03, "Initial"},
  {"tkb", 0, 0x04, "GetInfo"},
  {"tkb", 0, 0x05, "InsertUsers"},
  {"tkb", 0, 0x06, "DeleteUser"},
  {"tkb", 0, 0x07, "QueryUser"},
  {"tkb", 0, 0x08, "DeleteAllUsers"},
  {"tkb", 0, 0x09, "WriteTable"},
  {"tkb", 0, 0x0A, "ReadTable"},
  {"tkb", 0, 0x0B, "MatrixWriteTable"},
  {"tkb", 0, 0x0C, "MatrixReadTable"},
  {"tkb", 0, 0x0D, "WriteOtherParameter"},
  {"tkb", 0, 0x0E, "ReadOtherParameter"},
  {"tkb", 0, 0x0F, "WritePollingId"},
  {"tkb", 0, 0x10, "ReadPollingId"},
  {"tkb", 0, 0x11, "WritePollingIdTimeout"},
  {"tkb", 0, 0x12, "ReadPollingIdTimeout"},
  {"tkb", 0, 0x13, "SearchDevice"},
  {"tkb", 0, 0x14, "ReadDeviceType"},
  {"tkb", 0, 0x15, "WriteTime"},
  {"tkb", 0, 0x16, "ReadTime"},
  {"tkb", 0, 0x17, "WriteAnti"},
  {"tkb", 0, 0x18, "ReadAnti"},
  {"tkb", 0, 0x19, "WriteDevice"},
  {"tkb", 0, 0x1A, "ReadDevice"},
  {"qv", 0, 0x01, "Initialize"},
  {"qv", 0, 0x02, "GetInfo"},
  {"qv", 0, 0x03, "AddAuthorization"},
  {"qv", 0, 0x04, "DeleteAuthorization"},
  {"qv", 0, 0x05, "QueryAuthorization"},
  {"qv", 0, 0x06, "DeleteAllAuthorization"},
  {"qv", 0, 0x07, "WriteTable"},
  {"qv", 0, 0x08, "ReadTable"},
  {"qv", 0, 0x09, "MatrixWriteTable"},
  {"qv", 0, 0x0A, "MatrixReadTable"},
  {"qv", 0, 0x0B, "WriteParameter"},
  {"qv", 0, 0x0C, "ReadParameter"},
  {"qv", 0, 0x0D, "ReadDeviceInfo"},
  {"qv", 0, 0x0E, "SetTime"},
  {"qv", 0, 0x0F, "GetTime"},
  {"qv", 0, 0x10, "ReleaseAlarm"},
  {"qv", 0, 0x12, "PublicFloor"},
  {"qv", 0, 0x13, "SetReader"},
  {"zwl", 0, 0x100, "OnLine"},
  {"zwl", 0, 0x101, "Login"},
  {"zwl", 0, 0x102, "Logout"},
  {"zwl", 0, 0x103, "ChangePassword"},
  {"zwl", 0, 0x104, "ChangeAddress"},
  {"zwl", 0, 0x105, "Initial"},
  {"zwl", 0, 0x106, "Info"},
  {"zwl", 0, 0x201, "InsertUser"},
  {"zwl", 0, 0x202, "DeleteUser"},
  {"zwl", 0, 0x203, "UpdateUser"},
  {"zwl", 0, 0x204, "QueryUser"},
  {"zwl", 0, 0x205, "InsertAllUsers"},
  {"zwl", 0, 0x206, "DeleteAllUsers"},
  {"zwl", 0, 0x207, "WriteParameters"},
  {"zwl", 0, 0x208, "ReadParameters"},
  {"zwl", 0, 0x209, "WriteTable"},
  {"zwl", 0, 0x20A, "ReadTable"},
  {"zwl", 0, 0x20F, "InsertMultiUsers"},
  {"zwl", 0, 0x301, "SetPollingId"},
  {"zwl", 0, 0x302, "GetPollingId"},
  {"zwl", 0, 0x303, "SetPollingTimeout"},
  {"zwl", 0, 0x304, "GetPollingTimeout"},
  {"zwl", 0, 0x305, "SearchDevice"},
  {"zwl", 0, 0x306, "DeviceType"},
  {"zwl", 0, 0x307, "WriteClock"},
  {"zwl", 0, 0x308, "ReadClock"},
  {"zwl", 0, 0x401, "WriteDevice"},
  {"zwl", 0, 0x402, "ReadDevice"},
  {"zwl", 0, 0x403, "BlxRelease"},
  {"zwl", 0, 0x404, "BlxOnOff"},
  {"zwl", 0, 0x405, "BlxGetStatus"},
  {"zwl", 0, 0x508, "KindLogout"},
  {"dlm", 0, 0x04, "Status"},
  {"dlm", 0, 0x36, "ReadCardParameter"},
  {"dlm", 0, 0x37, "FingerParameter"},
  {"dlm", 0, 0x4A, "FingerTemplate"},
  {"dlm", 0, 0x64, "ParameterBlock"},
  {"dlm", 1, 0x04, "SetStatus"},
  {"dlm", 1, 0x16, "SetReleaseCode"},
  {"dlm", 1, 0x17, "SetLedBuzzer"},
  {"dlm", 1, 0x18, "SetDuplexTime"},
  {"dlm", 1, 0x36, "SetReadCardParameter"},
  {"dlm", 1, 0x37, "SetFingerParameter"},
  {"dlm", 1, 0x38, "SetFingersSecurity"},
  {"dlm", 1, 0x3A, "Send232"},
  {"dlm", 1, 0x3F, "SetRfsimMode"},
  {"dlm", 1, 0x4A, "FingerDel"},
  {"dlm", 1, 0x4B, "FingerFirst"},
  {"dlm", 1, 0x4C, "FingerSecond"},
  {"dlm", 1, 0x5A, "SetDeviceId"},
-- commands: end
}
local COMMANDS = {}
for _, row in ipairs(COMMAND_ROWS) do
  COMMANDS[row[1]] = COMMANDS[row[1]] or {}
  COMMANDS[row[1]][row[2] * 65536 + row[3]] = row[4]
end
local FRAME_OF = {
  tkb = "tkb", qv = "tkb", kr = "tkb", kac = "kac", kac67 = "kac", jxt = "kac", wvk = "kac", dlm = "dlm",
  rfsim = "dlm", v2t = "v2t", zwl = "zwl", blx = "zwl",
}

local f = {
  version = ProtoField.uint8("qelta.version", "Header version"),
  direction = ProtoField.uint8("qelta.direction", "Direction", base.DEC, DIRECTIONS),
  transport = ProtoField.uint8("qelta.transport", "Transport", base.DEC, TRANSPORTS),
  family = ProtoField.string("qelta.family", "Family"),
  channel = ProtoField.uint32("qelta.channel", "Channel"),
  exchange = ProtoField.uint32("qelta.exchange", "Exchange"),
  peer = ProtoField.string("qelta.peer", "Peer"),
  note = ProtoField.string("qelta.note", "Note"),
  start = ProtoField.uint8("qelta.start", "Start byte", base.HEX),
  end_byte = ProtoField.uint8("qelta.end", "End byte", base.HEX),
  sequence = ProtoField.uint8("qelta.sequence", "Sequence byte", base.HEX),
  address = ProtoField.uint16("qelta.address", "Address", base.HEX),
  agent = ProtoField.bytes("qelta.agent", "Agent code bytes"),
  agent_clear = ProtoField.string("qelta.agent_clear", "Agent code, descrambled"),
  frame_type = ProtoField.uint8("qelta.frame_type", "Frame type", base.HEX),
  length = ProtoField.uint32("qelta.length", "Length"),
  length_check = ProtoField.uint8("qelta.length_check", "Length complement", base.HEX),
  command = ProtoField.uint16("qelta.command", "Command", base.HEX),
  command_name = ProtoField.string("qelta.command_name", "Command name"),
  data = ProtoField.bytes("qelta.data", "Data"),
  crc = ProtoField.uint16("qelta.crc", "CRC-16", base.HEX),
  xor = ProtoField.uint8("qelta.xor", "XOR", base.HEX),
  crc_ok = ProtoField.uint8("qelta.crc_ok", "Checksum good", base.DEC, { [0] = "bad", [1] = "good" }),
  crc_check = ProtoField.string("qelta.crc_check", "Checksum"),
  crc_would = ProtoField.uint16("qelta.crc_would", "CRC-16 with the agent code", base.HEX),
  status = ProtoField.uint8("qelta.status", "Status", base.HEX),
  status_text = ProtoField.string("qelta.status_text", "Status meaning"),
  result = ProtoField.uint8("qelta.result", "Result", base.HEX),
  error_value = ProtoField.uint16("qelta.error_value", "Error value", base.HEX),
  records = ProtoField.uint8("qelta.records", "Records"),
  record = ProtoField.bytes("qelta.record", "Record"),
  event = ProtoField.uint8("qelta.event", "Event", base.HEX),
  flags = ProtoField.uint8("qelta.flags", "Flags", base.HEX),
  door = ProtoField.uint8("qelta.door", "Door"),
  time = ProtoField.string("qelta.time", "Time"),
  card = ProtoField.string("qelta.card", "Card"),
  value = ProtoField.uint32("qelta.value", "Value", base.HEX),
  enciphered = ProtoField.bytes("qelta.enciphered", "Enciphered"),
  partial = ProtoField.uint32("qelta.partial", "Bytes of the frame so far"),
  tag = ProtoField.string("qelta.tag", "Tag"),
  operation = ProtoField.uint8("qelta.operation", "Operation", base.HEX,
                               { [1] = "search", [2] = "network setup" }),
  mac = ProtoField.ether("qelta.mac", "MAC address"),
  ip = ProtoField.ipv4("qelta.ip", "Address"),
  mask = ProtoField.ipv4("qelta.mask", "Subnet mask"),
  gateway = ProtoField.ipv4("qelta.gateway", "Gateway"),
  description = ProtoField.bytes("qelta.description", "Unit description"),
  trailing = ProtoField.bytes("qelta.trailing", "Bytes after the frame"),
}
local fields = {}
for _, v in pairs(f) do fields[#fields + 1] = v end
qelta.fields = fields

qelta.prefs.agent_code = Pref.string("KAC agent code", "", "six hexadecimal digits; empty: CRCs over it not checked")

-- ---- helpers over ByteArray / Tvb -----------------------------------------------------------

local band, bxor, bor, lshift, rshift, bnot = bit32.band, bit32.bxor, bit32.bor, bit32.lshift, bit32.rshift, bit32.bnot

local function le16(bytes, at) return bytes:get_index(at) + 256 * bytes:get_index(at + 1) end

local function crc_step(crc, byte)
  crc = bxor(crc, byte)
  for _ = 1, 8 do
    if band(crc, 1) ~= 0 then crc = bxor(rshift(crc, 1), 0xA001) else crc = rshift(crc, 1) end
  end
  return crc
end

local function crc16(bytes, from, to) -- CRC-16/ARC over bytes[from..to] (ByteArray, 0-based, inclusive)
  local crc = 0
  for i = from, to do crc = crc_step(crc, bytes:get_index(i)) end
  return crc
end

-- The first size (from `least` on) at which the frame closes: the CRC over bytes 0..size-1-before
-- stands little-endian at size-before..size-before+1, and `closed(size)` holds. One pass.
local function crc_closes_at(b, least, before, closed)
  local n = b:len()
  if n < least then return nil end
  local crc = 0
  for i = 0, least - before - 1 do crc = crc_step(crc, b:get_index(i)) end
  for size = least, n do
    if le16(b, size - before) == crc and closed(size) then return size end
    crc = crc_step(crc, b:get_index(size - before))
  end
  return nil
end

local function xor_sum(bytes, from, count)
  local x = 0
  for i = from, from + count - 1 do x = bxor(x, bytes:get_index(i)) end
  return x
end

local function all_masked(bytes, from, count)
  for i = from, from + count - 1 do
    if bytes:get_index(i) ~= MASK then return false end
  end
  return true
end

local function hex_of(bytes, from, count)
  local out = {}
  for i = from, from + count - 1 do out[#out + 1] = string.format("%02X", bytes:get_index(i)) end
  return table.concat(out)
end

local function packed_time(word)
  return string.format("20%02d/%02d/%02d %02d:%02d:%02d", band(rshift(word, 26), 0x3F), band(rshift(word, 22), 0x0F),
                       band(rshift(word, 17), 0x1F), band(rshift(word, 12), 0x1F), band(rshift(word, 6), 0x3F),
                       band(word, 0x3F))
end

local function le32(bytes, at)
  return bytes:get_index(at) + 256 * bytes:get_index(at + 1) + 65536 * bytes:get_index(at + 2) +
             16777216 * bytes:get_index(at + 3)
end

-- The checksum line: good, bad, or not checked when the frame's checksum is masked with a secret.
local function add_crc(tree, range, stored, computed, masked, bytes_count)
  if bytes_count == 1 then tree:add(f.xor, range) else tree:add_le(f.crc, range) end
  if masked then
    tree:add(f.crc_check, range, "not checked (masked with a secret)")
  elseif stored == computed then
    tree:add(f.crc_ok, range, 1)
    tree:add(f.crc_check, range, "good")
  else
    tree:add(f.crc_ok, range, 0)
    tree:add(f.crc_check, range, string.format("bad (should be 0x%0" .. (bytes_count * 2) .. "X)", computed))
  end
end

local function add_command(tree, range, family, kind, code)
  tree:add(f.command, range, code)
  local rows = COMMANDS[family]
  local name = rows and (rows[kind * 65536 + code] or (kind ~= 0 and rows[code]) or nil)
  if name then tree:add(f.command_name, range, name) end
  return name
end

local function add_status(tree, range, status, meanings)
  tree:add(f.status, range)
  tree:add(f.status_text, range, meanings[status] or "success (not a failure status)")
end

-- ---- KAC frame --------------------------------------------------------------------------------

local function rotate_left(a, b, c)
  return band(bor(lshift(a, 4), rshift(b, 4)), 0xFF), band(bor(lshift(b, 4), rshift(c, 4)), 0xFF),
         band(bor(lshift(c, 4), rshift(a, 4)), 0xFF)
end

local function descramble(b3, b4, b5, s, c0, c1)
  local a, b, c = bxor(b3, c1), bxor(b4, c0), bxor(b5, s)
  a, b, c = rotate_left(a, b, c)
  a, b, c = bxor(a, band(bnot(s), 0xFF)), bxor(b, band(bnot(c1), 0xFF)), bxor(c, band(bnot(c0), 0xFF))
  a, b, c = rotate_left(a, b, c)
  return bxor(a, c0), bxor(b, s), bxor(c, c1)
end

local function agent_preference()
  local text = qelta.prefs.agent_code or ""
  if not text:match("^%x%x%x%x%x%x$") then return nil end
  return tonumber(text:sub(1, 2), 16), tonumber(text:sub(3, 4), 16), tonumber(text:sub(5, 6), 16)
end

local kac = {}

function kac.size(b, direction)
  local n = b:len()
  if direction == 1 then
    if n < 9 then return nil end
    if b:get_index(8) ~= 0 then return b:get_index(8) + 12 end
    if n < 11 then return nil end
    return le16(b, 9) + 14
  end
  if n < 10 then return nil end
  if b:get_index(9) ~= 0 then return b:get_index(9) + 13 end
  if n < 12 then return nil end
  return le16(b, 10) + 15
end

local function kac_poll_records(b, tvb, tree, first, last)
  if first > last then return end
  local count = b:get_index(first)
  tree:add(f.records, tvb(first, 1))
  local at = first + 1
  for _ = 1, count do
    if at > last then break end
    local size = b:get_index(at)
    if at + size > last or size < 6 then break end
    local r = tree:add(f.record, tvb(at, size + 1))
    local flag = b:get_index(at + 1)
    r:add(f.flags, tvb(at + 1, 1))
    r:add(f.door, tvb(at + 1, 1), band(rshift(flag, 1), 0x03) + 1)
    r:add(f.event, tvb(at + 2, 1))
    r:add(f.time, tvb(at + 3, 4), packed_time(le32(b, at + 3)))
    local cards = rshift(flag, 4)
    if band(flag, 0x08) == 0 and cards > 0 and at + 6 + cards <= at + size then
      r:add(f.card, tvb(at + 7, cards), hex_of(b, at + 7, cards))
    end
    at = at + 1 + size
  end
end

function kac.decode(b, tvb, tree, direction, family, exchange)
  local n = b:len()
  tree:add(f.start, tvb(0, 1))
  tree:add(f.sequence, tvb(1, 1))
  tree:add(f.address, tvb(2, 1))
  local agent = tree:add(f.agent, tvb(3, 3))
  local masked = all_masked(b, 3, 3)
  local zero = b:get_index(3) == 0 and b:get_index(4) == 0 and b:get_index(5) == 0
  if masked then agent:append_text(" (masked)") end
  -- The CRC is over the agent code in clear: descramble what the frame carries, or take the
  -- code from the preference when the trace masked it.
  local clear = b:subset(0, n)
  local a0, a1, a2 = agent_preference()
  if not masked and not zero then
    a0, a1, a2 = descramble(b:get_index(3), b:get_index(4), b:get_index(5), b:get_index(1), b:get_index(n - 3),
                            b:get_index(n - 2))
    tree:add(f.agent_clear, tvb(3, 3), string.format("%02X%02X%02X", a0, a1, a2))
  end
  if a0 and not zero then
    clear:set_index(3, a0)
    clear:set_index(4, a1)
    clear:set_index(5, a2)
  end
  local kind = b:get_index(6)
  local header = 10
  local command_at
  if direction == 1 then
    tree:add(f.frame_type, tvb(6, 1)):append_text(" (" .. (KAC_TYPES[kind] or "RQF") .. ")")
    if b:get_index(8) ~= 0 then
      tree:add(f.length_check, tvb(7, 1))
      tree:add(f.length, tvb(8, 1))
      command_at = 9
    else
      tree:add(f.length_check, tvb(7, 1))
      tree:add_le(f.length, tvb(9, 2))
      command_at = 11
    end
    exchange.kac_type = kind
    exchange.kac_command = b:get_index(command_at)
    local name_kind = (kind == 0x00 and 0) or (kind == 0x01 and 1) or (kind == 0x02 and 2) or 99
    if kind ~= 0x10 and kind ~= 0x1F and kind ~= 0x11 then
      add_command(tree, tvb(command_at, 1), family, name_kind, b:get_index(command_at))
    else
      tree:add(f.command, tvb(command_at, 1))
    end
    if n - 3 > command_at + 1 then tree:add(f.data, tvb(command_at + 1, n - 3 - command_at - 1)) end
  else
    tree:add(f.frame_type, tvb(6, 1))
    add_status(tree, tvb(7, 1), b:get_index(7), KAC_STATUS)
    if b:get_index(9) ~= 0 then
      tree:add(f.length_check, tvb(8, 1))
      tree:add(f.length, tvb(9, 1))
    else
      tree:add(f.length_check, tvb(8, 1))
      tree:add_le(f.length, tvb(10, 2))
      header = 12
    end
    local kind_sent = exchange.kac_type
    if kind_sent == 0x10 or kind_sent == 0x1F then
      kac_poll_records(b, tvb, tree, header, n - 4)
    elseif n - 3 > header then
      local name_kind = (kind_sent == 0x00 and 0) or (kind_sent == 0x01 and 1) or (kind_sent == 0x02 and 2) or 99
      add_command(tree, tvb(header, 1), family, name_kind, b:get_index(header))
      if n - 3 > header + 1 then tree:add(f.data, tvb(header + 1, n - 3 - header - 1)) end
    end
  end
  local stored = le16(b, n - 3)
  local crc_masked = masked and all_masked(b, n - 3, 2)
  if crc_masked and a0 then
    tree:add(f.crc_would, tvb(n - 3, 2), crc16(clear, 0, n - 4))
  end
  add_crc(tree, tvb(n - 3, 2), stored, crc16(clear, 0, n - 4), crc_masked, 2)
  tree:add(f.end_byte, tvb(n - 1, 1))
  return string.format("KAC %s addr %d", direction == 1 and (KAC_TYPES[kind] or "RQF") or "reply", b:get_index(2))
end

-- ---- TKB frame (TKB, QV, KR) ------------------------------------------------------------------

local tkb = {}

-- A reply is complete once its CRC closes before an end byte, or at the length its count byte
-- (offset 9) declares.
function tkb.size(b, direction)
  local n = b:len()
  local closes = crc_closes_at(b, 13, 3, function(size) return b:get_index(size - 1) == 0x03 end)
  if closes then return closes end
  if n >= 10 then return b:get_index(9) + 13 end
  return nil
end

local function qv_records(b, tvb, tree, n)
  if n < 14 then return end
  local count_at = b:get_index(10) <= 14 and 10 or 12
  local count = b:get_index(count_at)
  tree:add(f.records, tvb(count_at, 1))
  local at = count_at + 1
  for _ = 1, count do
    if at + 6 > n - 3 then break end
    local kind = b:get_index(at + 5)
    local size
    if kind == 0 then
      size = 18
    else
      size = 6
      while size < 18 and at + size < n - 3 and b:get_index(at + size) ~= 0xFF do size = size + 1 end
    end
    if at + size > n - 3 then size = n - 3 - at end
    local r = tree:add(f.record, tvb(at, size))
    r:add(f.time, tvb(at + 1, 4), packed_time(le32(b, at + 1)))
    r:add(f.event, tvb(at + 5, 1))
    if kind == 0 then
      if at + 9 <= n - 3 then r:add(f.value, tvb(at + 6, 3)) end
    elseif size > 6 then
      r:add(f.card, tvb(at + 6, size - 6), tvb(at + 6, size - 6):string())
    end
    at = at + size
  end
end

function tkb.decode(b, tvb, tree, direction, family, exchange)
  local n = b:len()
  tree:add(f.start, tvb(0, 1))
  tree:add_le(f.address, tvb(2, 2))
  if direction == 1 then
    tree:add(f.frame_type, tvb(6, 1)):append_text(" (" .. (TKB_KINDS[b:get_index(6)] or "?") .. ")")
    tree:add(f.length_check, tvb(7, 1))
    tree:add(f.length, tvb(8, 1))
    exchange.tkb_kind = b:get_index(6)
    add_command(tree, tvb(9, 1), family == "qv" and "qv" or "tkb", 0, b:get_index(9))
    if n - 3 > 10 then tree:add(f.data, tvb(10, n - 13)) end
  else
    add_status(tree, tvb(7, 1), b:get_index(7), family == "qv" and QV_STATUS or KAC_STATUS)
    add_command(tree, tvb(8, 1), family == "qv" and "qv" or "tkb", 0, b:get_index(8))
    tree:add(f.length, tvb(9, 1))
    if b:get_index(7) == 1 and n >= 15 then tree:add_le(f.error_value, tvb(10, 2)) end
    if exchange.tkb_kind == 0x10 and family == "qv" then
      qv_records(b, tvb, tree, n)
    elseif n - 3 > 10 then
      tree:add(f.data, tvb(10, n - 13))
    end
  end
  add_crc(tree, tvb(n - 3, 2), le16(b, n - 3), crc16(b, 0, n - 4), false, 2)
  tree:add(f.end_byte, tvb(n - 1, 1))
  return string.format("%s %s addr %d", family:upper(), direction == 1 and "request" or "reply", le16(b, 2))
end

-- ---- DLM frame and the RF-SIM card frames it carries -------------------------------------------

local dlm = {}

function dlm.size(b, direction)
  local n = b:len()
  if b:get_index(0) == 0x02 then
    if n < 3 then return nil end
    return b:get_index(2) + 5
  end
  if direction == 1 then
    if n < 7 then return nil end
    return b:get_index(6) + 10
  end
  local closes = crc_closes_at(b, 11, 2, function(size) return b:get_index(size - 3) == 0x03 end)
  if closes then return closes end
  if n >= 9 then return b:get_index(8) + 12 end
  return nil
end

local function rfsim_decode(b, tvb, tree, direction)
  local n = b:len()
  tree:add(f.start, tvb(0, 1))
  tree:add(f.length, tvb(2, 1))
  if direction == 1 then
    if n > 5 then tree:add(f.data, tvb(3, n - 5)) end
  else
    tree:add(f.result, tvb(3, 1))
    tree:add(f.status, tvb(4, 1))
    if n > 7 then tree:add(f.data, tvb(5, n - 7)) end
  end
  local count = b:get_index(2)
  local stored = b:get_index(n - 2)
  local computed = xor_sum(b, 3, count)
  add_crc(tree, tvb(n - 2, 1), stored, computed, stored == MASK and stored ~= computed, 1)
  tree:add(f.end_byte, tvb(n - 1, 1))
  return "RF-SIM card " .. (direction == 1 and "request" or "reply")
end

function dlm.decode(b, tvb, tree, direction, family, exchange)
  if b:get_index(0) == 0x02 then return rfsim_decode(b, tvb, tree, direction) end
  local n = b:len()
  tree:add(f.start, tvb(0, 1))
  tree:add(f.address, tvb(2, 1))
  local kind = b:get_index(4)
  if direction == 1 then
    tree:add(f.frame_type, tvb(4, 1)):append_text(" (" .. (DLM_KINDS[kind] or "?") .. ")")
    tree:add(f.length_check, tvb(5, 1))
    tree:add(f.length, tvb(6, 1))
    exchange.dlm_kind = kind
    if kind == 0x00 or kind == 0x01 then
      add_command(tree, tvb(7, 1), "dlm", kind, b:get_index(7))
    else
      tree:add(f.command, tvb(7, 1))
    end
    if n > 11 then tree:add(f.data, tvb(8, n - 11)) end
  else
    tree:add(f.frame_type, tvb(4, 1))
    local sent = exchange.dlm_kind
    if sent == 0x00 or sent == 0x01 then
      add_command(tree, tvb(5, 1), "dlm", sent, b:get_index(5))
    else
      tree:add(f.command, tvb(5, 1))
    end
    add_status(tree, tvb(6, 1), b:get_index(6), DLM_STATUS)
    tree:add(f.length, tvb(8, 1))
    if n > 13 then tree:add(f.data, tvb(10, n - 13)) end
  end
  tree:add(f.end_byte, tvb(n - 3, 1))
  local stored = le16(b, n - 2)
  local computed = crc16(b, 0, n - 3)
  add_crc(tree, tvb(n - 2, 2), stored, computed, stored == MASK * 257 and stored ~= computed, 2)
  return string.format("DLM %s addr %d", direction == 1 and (DLM_KINDS[kind] or "request") or "reply", b:get_index(2))
end

-- ---- V2T: enciphered blocks --------------------------------------------------------------------

local v2t = {}
function v2t.size(b) return b:len() end
function v2t.decode(b, tvb, tree, direction)
  tree:add(f.enciphered, tvb(0, b:len())):append_text(string.format(" (%d bytes, enciphered)", b:len()))
  return "V2T " .. (direction == 1 and "request" or "reply") .. ", enciphered"
end

-- ---- ZWL frame ----------------------------------------------------------------------------------

local zwl = {}

function zwl.size(b)
  if b:len() < 8 then return nil end
  if b:get_index(0) ~= 0x02 or b:get_index(1) ~= 0x19 or b:get_index(2) ~= 0x91 or b:get_index(3) ~= 0x07 then
    return b:len()
  end
  return 12 + le32(b, 4)
end

function zwl.decode(b, tvb, tree, direction, family, exchange)
  local n = b:len()
  if n < 12 then
    tree:add(f.data, tvb(0, n)):append_text(" (not a ZWL frame)")
    return "ZWL bytes"
  end
  tree:add(f.start, tvb(0, 1))
  tree:add_le(f.length, tvb(4, 4))
  tree:add(f.sequence, tvb(8, 1))
  local code = b:get_index(9) * 256 + b:get_index(10)
  local what
  if code == ZWL_ACKNOWLEDGE then
    tree:add(f.command, tvb(9, 2), code)
    tree:add(f.command_name, tvb(9, 2), "Acknowledge")
    what = string.format("ZWL acknowledgement of sequence %d", b:get_index(8))
  else
    add_command(tree, tvb(9, 2), "zwl", 0, code)
    what = string.format("ZWL %s 0x%04X", direction == 1 and "request" or "frame", code)
    if direction ~= 1 and b:get_index(8) ~= 0 then what = what .. " (pushed, sequence " .. b:get_index(8) .. ")" end
  end
  if direction ~= 1 then
    add_status(tree, tvb(11, 1), b:get_index(11), ZWL_STATUS)
    if b:get_index(11) == 1 and n >= 14 then tree:add_le(f.error_value, tvb(12, 2)) end
  end
  if n > 12 then
    local data = tree:add(f.data, tvb(12, n - 12))
    if all_masked(b, 12, n - 12) then data:append_text(" (masked)") end
  end
  return what
end

-- ---- ZWL discovery datagrams -------------------------------------------------------------------

local function discovery_decode(b, tvb, tree)
  local n = b:len()
  if n < 7 then
    tree:add(f.data, tvb(0, n))
    return "datagram"
  end
  tree:add(f.tag, tvb(0, 5))
  tree:add(f.operation, tvb(6, 1))
  local op = b:get_index(6)
  local answer = tvb(0, 5):string() == "ZWL2R"
  if op == 2 and not answer and n >= 35 then
    tree:add(f.mac, tvb(7, 6))
    tree:add(f.data, tvb(13, 10)):append_text(" (setup text)")
    tree:add(f.ip, tvb(23, 4))
    tree:add(f.mask, tvb(27, 4))
    tree:add(f.gateway, tvb(31, 4))
  elseif op == 2 and answer and n >= 14 then
    tree:add(f.result, tvb(13, 1))
  elseif n > 7 then
    tree:add(f.description, tvb(7, n - 7))
  end
  return string.format("ZWL discovery %s %s", op == 1 and "search" or "network setup", answer and "answer" or "request")
end

local DECODERS = { kac = kac, tkb = tkb, dlm = dlm, v2t = v2t, zwl = zwl }

-- ---- the packet ---------------------------------------------------------------------------------

-- State built on the first pass, kept for later ones: the bytes of each exchange's reply so far,
-- what its request was, and for each packet the frames that its chunk completed.
local pending = {}
local exchanges = {}
local completed = {}

function qelta.init()
  pending, exchanges, completed = {}, {}, {}
end

local function show_frame(decoder, bytes, tvb, tree, direction, family, exchange, label)
  local frame_tvb = tvb
  if not tvb then frame_tvb = bytes:tvb(label) end
  local sub = tree:add(qelta, frame_tvb(), "Frame")
  local summary = decoder.decode(bytes, frame_tvb, sub, direction, family, exchange)
  sub:set_text(summary)
  return summary
end

function qelta.dissector(tvb, pinfo, tree)
  if tvb:len() < 16 then return 0 end
  pinfo.cols.protocol = "qelta"
  local root = tree:add(qelta, tvb(), "qelta trace packet")
  local head = root:add(qelta, tvb(0, 16), "Packet header")
  local direction = tvb(1, 1):uint()
  local family_id = tvb(3, 1):uint()
  local family = FAMILIES[family_id] or "unknown"
  local channel = tvb(4, 4):le_uint()
  local exchange_number = tvb(8, 4):le_uint()
  local peer_length = tvb(12, 1):uint()
  head:add(f.version, tvb(0, 1))
  head:add(f.direction, tvb(1, 1))
  head:add(f.transport, tvb(2, 1))
  head:add(f.family, tvb(3, 1), family)
  head:add_le(f.channel, tvb(4, 4))
  head:add_le(f.exchange, tvb(8, 4))
  if 16 + peer_length > tvb:len() then return tvb:len() end
  if peer_length > 0 then head:add(f.peer, tvb(16, peer_length)) end
  local at = 16 + peer_length
  local count = tvb:len() - at
  if direction == 0 or count == 0 then
    local text = pinfo.number and "note" or ""
    root:add(f.note, tvb(0, 16), "no bytes; see the packet comment")
    pinfo.cols.info = "qelta note"
    return tvb:len()
  end
  local payload = tvb(at, count):tvb()
  local bytes = payload:bytes()
  local key = channel .. ":" .. exchange_number
  local exchange = exchanges[key]
  if not exchange then
    exchange = {}
    exchanges[key] = exchange
  end

  if direction == 3 or direction == 4 then
    pinfo.cols.info = discovery_decode(bytes, payload, root)
    return tvb:len()
  end
  local decoder = DECODERS[FRAME_OF[family] or ""]
  if not decoder then
    root:add(f.data, payload())
    pinfo.cols.info = family .. " bytes"
    return tvb:len()
  end
  if direction == 1 then
    local size = decoder.size(bytes, 1)
    if size and size <= count and bytes:len() >= 3 then
      local info = show_frame(decoder, bytes:subset(0, size), payload(0, size):tvb(), root, 1, family, exchange)
      if size < count then root:add(f.trailing, payload(size, count - size)) end
      pinfo.cols.info = info
    else
      root:add(f.data, payload()):append_text(" (not a whole frame)")
      pinfo.cols.info = family:upper() .. " bytes written"
    end
    return tvb:len()
  end

  -- A chunk read: joined to what the exchange had so far; each frame it completes is decoded.
  local done = completed[pinfo.number]
  if not done then
    done = { frames = {}, partial = 0 }
    local so_far = pending[key]
    if so_far then so_far:append(bytes) else so_far = bytes:subset(0, bytes:len()) end
    while so_far:len() > 0 do
      local size = decoder.size(so_far, 2)
      if not size or size > so_far:len() then break end
      if size < 3 then size = so_far:len() end
      done.frames[#done.frames + 1] = so_far:subset(0, size)
      if size == so_far:len() then
        so_far = ByteArray.new()
      else
        so_far = so_far:subset(size, so_far:len() - size)
      end
    end
    done.partial = so_far:len()
    pending[key] = so_far
    done.single = #done.frames == 1 and done.partial == 0 and done.frames[1]:len() == count
    completed[pinfo.number] = done
  end
  local infos = {}
  for i, frame in ipairs(done.frames) do
    local frame_tvb = done.single and payload or nil
    infos[#infos + 1] = show_frame(decoder, frame, frame_tvb, root, 2, family, exchange, "Reassembled frame " .. i)
  end
  if done.partial > 0 then
    root:add(f.partial, payload(), done.partial):append_text(" (the frame goes on in the next chunk)")
    infos[#infos + 1] = string.format("%s chunk, %d bytes of a frame so far", family:upper(), done.partial)
  end
  pinfo.cols.info = table.concat(infos, "; ")
  return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, qelta)
