-- Drives GROL inside Ardour's headless Lua session tool (ardour7-lua). Run by ardour_roundtrip.sh:
--   ardour7-lua ardour_session.lua create <session-folder>   new session, play, record, save
--   ardour7-lua ardour_session.lua reopen <session-folder>   reopen in a new process, compare
-- Every failure prints "FAIL: ..." and exits non-zero; every wait is a bounded loop.

local mode, folder = arg[1], arg[2]
local name = "grol"
local rate = 48000

-- Parameters set by the test, by Ardour's index: Density, Key (6th of 12), Swing, Bass Level, and
-- Style (3rd of 6). Choice parameters take their normalised step values.
local settings = { [0] = 0.8, [1] = 5 / 11, [8] = 0.3, [10] = 0.9, [12] = 2 / 5 }
local parameterCount = 15 -- GROL's fourteen and the wrapper's Bypass

local function fail (message)
    print ("FAIL: " .. message)
    pcall (close_session)
    os.exit (1)
end

local function check (condition, message)
    if not condition then fail (message) end
end

local function sleepMs (ms)
    ARDOUR.LuaAPI.usleep (ms * 1000)
end

local function waitFor (what, predicate, seconds)
    for _ = 1, seconds * 20 do
        if predicate () then return end
        sleepMs (50)
    end
    fail ("timed out waiting for " .. what)
end

local function readFile (path)
    local f = io.open (path, "rb")
    check (f ~= nil, "cannot read " .. path)
    local data = f:read ("a")
    f:close ()
    return data
end

local function writeFile (path, text)
    local f = io.open (path, "wb")
    check (f ~= nil, "cannot write " .. path)
    f:write (text)
    f:close ()
end

-- The plug-in state Ardour stores for GROL in a session file: base64 of the VST3 component and
-- controller state (JUCE's state block inside).
local function stateChunk (sessionFile)
    local xml = readFile (sessionFile)
    local processor = xml:match ('<Processor[^>]-name="GROL".-</Processor>')
    check (processor ~= nil, "no GROL processor in " .. sessionFile)
    local chunk = processor:match ("<chunk>%s*([^<]-)%s*</chunk>")
    check (chunk ~= nil and #chunk > 0, "no plug-in state in " .. sessionFile)
    return chunk
end

local function base64Decode (text)
    local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    local out, bits, count = {}, 0, 0
    for c in text:gmatch ("[%w%+/]") do
        bits = (bits << 6) | (alphabet:find (c, 1, true) - 1)
        count = count + 6
        if count >= 8 then
            count = count - 8
            out[#out + 1] = string.char ((bits >> count) & 0xff)
        end
    end
    return table.concat (out)
end

-- Reads a mono 32-bit float WAV file (Ardour's capture format): its length, peak, whether every
-- sample is finite, and its longest stretch of silence (all in samples).
local function analyseCapture (path)
    local data = readFile (path)
    check (data:sub (1, 4) == "RIFF" and data:sub (9, 12) == "WAVE", path .. " is no WAV file")
    local pos, format, channels, bitsPerSample, body = 13, nil, nil, nil, nil
    while pos + 8 <= #data do
        local id, size = data:sub (pos, pos + 3), string.unpack ("<I4", data, pos + 4)
        if id == "fmt " then
            format, channels = string.unpack ("<I2I2", data, pos + 8)
            bitsPerSample = string.unpack ("<I2", data, pos + 22)
        elseif id == "data" then
            body = { first = pos + 8, last = math.min (#data, pos + 7 + size) }
        end
        pos = pos + 8 + size + (size % 2)
    end
    check (format == 3 and channels == 1 and bitsPerSample == 32, path .. " is not mono float")
    check (body ~= nil, path .. " has no data")

    local peak, finite, quiet, longestQuiet, count = 0.0, true, 0, 0, 0
    for p = body.first, body.last - 3, 4 do
        local v = string.unpack ("<f", data, p)
        if v ~= v or v == math.huge or v == -math.huge then
            finite = false
        else
            local a = math.abs (v)
            peak = math.max (peak, a)
            quiet = a < 0.001 and quiet + 1 or 0
            longestQuiet = math.max (longestQuiet, quiet)
        end
        count = count + 1
    end
    return { peak = peak, finite = finite, longestQuiet = longestQuiet, samples = count }
end

local function grolProcessor (track)
    local proc = track:nth_plugin (0)
    check (not proc:isnil () and proc:display_name () == "GROL", "GROL is not the track's instrument")
    return proc
end

local function parameterValues (proc)
    local values = {}
    for i = 0, parameterCount - 1 do
        local value, _ = ARDOUR.LuaAPI.get_processor_param (proc, i, true)
        values[i] = value
    end
    return values
end

local function useDummyBackend ()
    check (AudioEngine:set_backend ("None (Dummy)", "", "") ~= nil, "no dummy audio backend")
end

-- The loudest sample at the master output over `ms` milliseconds, in dB.
local function masterPeakOver (ms)
    local meter = Session:master_out ():peak_meter ()
    meter:reset_max ()
    sleepMs (ms)
    return meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak)
end

local function create ()
    useDummyBackend ()
    check (create_session (folder, name, rate) ~= nil, "cannot create a session in " .. folder)

    local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
    local stereo = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
    local info = ARDOUR.LuaAPI.new_plugin_info ("GROL", ARDOUR.PluginType.VST3)
    check (not info:isnil (), "Ardour does not know GROL (plug-in cache)")
    local tracks = Session:new_midi_track (midi, stereo, true, info, nil, nil, 1, "Bass",
                                           ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    check (tracks:size () == 1, "no MIDI track")
    local bass = tracks:front ()
    local proc = grolProcessor (bass)
    local plugin = proc:to_insert ():plugin (0)
    check (plugin:parameter_count () == parameterCount,
           "GROL shows " .. plugin:parameter_count () .. " parameters, not " .. parameterCount)

    for index, value in pairs (settings) do
        check (ARDOUR.LuaAPI.set_processor_param (proc, index, value), "cannot set parameter " .. index)
    end

    -- A stereo audio track records what GROL plays.
    local capture = Session:new_audio_track (2, 2, nil, 1, "Capture", ARDOUR.PresentationInfo.max_order,
                                             ARDOUR.TrackMode.Normal, true):front ()
    capture:input ():disconnect_all (nil)
    for c = 0, 1 do
        capture:input ():connect (capture:input ():audio (c), bass:output ():audio (c):name (), nil)
    end
    capture:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)

    -- GROL follows the host's transport: nothing while stopped, its pattern while rolling.
    check (masterPeakOver (500) < -90, "GROL sounds before the transport rolls")

    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    waitFor ("the transport to roll", function () return Session:transport_rolling () end, 10)
    local rollingPeak = masterPeakOver (4000)
    check (rollingPeak > -30, string.format ("GROL is not audible while playing (%.1f dB)", rollingPeak))
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    waitFor ("the transport to stop", function () return not Session:transport_rolling () end, 10)

    -- After the release tail, silence.
    sleepMs (1500)
    local stoppedPeak = masterPeakOver (1000)
    check (stoppedPeak < -90, string.format ("GROL still sounds after the transport stopped (%.1f dB)", stoppedPeak))

    -- The recording: both channels finite, audible throughout the roll.
    local regions = capture:playlist ():region_list ()
    check (regions:size () == 1, "nothing was recorded")
    local region
    for r in regions:iter () do region = r end
    for c = 0, 1 do
        local path = region:source (c):to_filesource ():path ()
        local a = analyseCapture (path)
        check (a.finite, "the recording holds non-finite samples")
        check (a.samples > 3 * rate, "the recording is too short: " .. a.samples .. " samples")
        check (a.peak > 0.05, string.format ("the recording is silent (peak %.4f)", a.peak))
        -- No pattern rests for a whole bar (2 s at Ardour's default 120 bpm), whatever its seed.
        check (a.longestQuiet < 2 * rate,
               string.format ("the recording is silent for %.2f s", a.longestQuiet / rate))
        print (string.format ("channel %d: %d samples, peak %.3f, longest silence %.2f s", c, a.samples, a.peak,
                              a.longestQuiet / rate))
    end

    -- The parameter values the reopened session must show.
    local values = parameterValues (proc)
    for index, value in pairs (settings) do
        check (math.abs (values[index] - value) < 1e-6,
               string.format ("parameter %d reads %.6f after setting %.6f", index, values[index], value))
    end
    local lines = {}
    for i = 0, parameterCount - 1 do lines[#lines + 1] = string.format ("%d %.9g", i, values[i]) end
    writeFile (folder .. "/parameters.txt", table.concat (lines, "\n") .. "\n")

    check (Session:save_state ("", false, false, false, false, false) == 0, "saving the session failed")
    close_session ()

    -- The saved state is GROL's own block, with the values the host set.
    local state = base64Decode (stateChunk (folder .. "/" .. name .. ".ardour"))
    check (state:find ("<GROL ", 1, true) ~= nil, "the saved plug-in state holds no GROL state")
    check (state:find ('id="density" value="0.8', 1, true) ~= nil, "the saved state does not hold the density set")
    print ("saved seed " .. (state:match ('grolSeed="(%d+)"') or "?"))
end

local function reopen ()
    useDummyBackend ()
    check (load_session (folder, name) ~= nil, "cannot reopen the session in " .. folder)
    local bass = Session:route_by_name ("Bass")
    check (not bass:isnil (), "the reopened session has no Bass track")
    local values = parameterValues (grolProcessor (bass))

    for line in readFile (folder .. "/parameters.txt"):gmatch ("[^\n]+") do
        local index, saved = line:match ("^(%d+) (%S+)$")
        index, saved = tonumber (index), tonumber (saved)
        check (math.abs (values[index] - saved) < 1e-6,
               string.format ("parameter %d reads %.6f after reopening, %.6f before", index, values[index], saved))
    end

    -- Saved again from the reopened instance, the state is the same, seed and all.
    check (Session:save_state ("reopened", false, false, false, false, false) == 0, "saving the reopened session failed")
    close_session ()
    local before = stateChunk (folder .. "/" .. name .. ".ardour")
    local after = stateChunk (folder .. "/reopened.ardour")
    if before ~= after then
        fail ("the plug-in state changed on reopening:\n" .. base64Decode (before) .. "\n" .. base64Decode (after))
    end
    print ("state and " .. parameterCount .. " parameters survived reopening")
end

if mode == "create" then
    create ()
elseif mode == "reopen" then
    reopen ()
else
    fail ("usage: ardour7-lua ardour_session.lua create|reopen <session-folder>")
end
