<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>BuildInfo</name>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverStatusLine</name>
    <message>
        <source>Visible to controllers as “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media control works on this computer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark-receiver</name>
    <message>
        <source>Usage: quenlark-receiver [OPTION...]
Run the Quenlark receiver: controllers on the local network that hold its
pairing key see and control what plays here. Runs until SIGINT or SIGTERM.

Options:
      --name NAME      advertise under NAME instead of the computer&apos;s name
      --port PORT      listen on TCP port PORT (another when it is taken)
                       instead of the port kept from the last start
      --show-key       print the pairing key and exit
      --new-key        replace the pairing key, print it and exit
      --show-pairing   once listening, print how to pair with this receiver
  -h, --help           show this help
      --version        show the version

See quenlark-receiver(1) for the exit statuses.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pairing key was replaced: controllers paired before must pair again (quenlarkctl pair NAME KEY). A receiver that is running keeps the old key until it starts again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This receiver&apos;s key could not be read from the damaged key file, and a new key would leave every controller paired with it unable to connect: it makes none. quenlark-receiver --new-key makes one, and controllers then pair again (quenlarkctl pair NAME KEY).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the key: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected argument &quot;%1&quot;. See quenlark-receiver --help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--show-key and --new-key exclude each other.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name is %1 bytes long; DNS-SD allows at most %2 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Secret Service is running: the pairing key is kept in %1, readable only by this user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Received %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppChooser</name>
    <message>
        <source>Choose an Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppModel</name>
    <message>
        <source>Launch at login failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppModes</name>
    <message>
        <source>Controller</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Both</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control media on another computer from this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let other computers control media on this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do both: control other computers and be controlled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppUpdates</name>
    <message>
        <source>The update feed could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has no list of items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an item has no valid version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an item has no valid address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update feed is too large.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server did not answer in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server answered with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not reach the update server: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AvahiPoll</name>
    <message>
        <source>The Avahi daemon is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service name is already taken.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ControllerKeySection</name>
    <message>
        <source>That is not a valid key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controller: key for the selected receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick a receiver in the tray popover first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your keyring may ask to be unlocked first. Unlock it so the key can be saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ControllerModel</name>
    <message>
        <source>Could not save key to the keyring: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::CopyKeyButton</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::CtlSession</name>
    <message>
        <source>The pairing key doesn&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot look for receivers: the Avahi daemon is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to %1 was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No receivers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Several receivers found; choose one with -r NAME:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--host needs a key: give -r NAME of a paired receiver, or --key KEY.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No pairing key for %1; pair it first: quenlarkctl pair %2 KEY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved the key for %1. It isn&apos;t visible now, so the key could not be checked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paired with %1: the key matches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 shows another key. Nothing was saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved the key for %1. It isn&apos;t answering, so the key could not be checked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the key: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::Error</name>
    <message>
        <source>The network connection failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A message was too long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The operation was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::FileKeyStore</name>
    <message>
        <source>Could not write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not restrict %1 to its owner.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key file %1 cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key file %1 is damaged and could not be copied aside.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key file %1 is damaged: the keys that could still be read are used, and a copy of the file is in %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not make the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not lock the key file %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::GeneralTab</name>
    <message>
        <source>never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to the last receiver automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download and install updates automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume step for shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Short skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Long skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media adapter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free software, GPL 3 or later. &lt;a href=&quot;%1&quot;&gt;Made with Qt&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source on GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last checked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark %1 is available: &lt;a href=&quot;%2&quot;&gt;download it&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark is up to date.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::HeadlessReceiver</name>
    <message>
        <source>Media control self-test passed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A controller connected (%1 connected).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A controller has gone (%1 connected).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polling only: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To pair from another computer:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::IgnoredAppsSection</name>
    <message>
        <source>Ignored apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers cannot use these apps on this computer, for example a Spotify that only remote-controls another device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add app…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fallback player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>While an ignored app is what is playing, controllers can only toggle play and pause on this app. It cannot report what is playing, and play and pause are the same toggle. Needs an X11 session: Quenlark presses the app&apos;s play key through the X server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose app…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This session has no X11 display, so the fallback player cannot be reached. Log in to an X11 session.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::Invocation</name>
    <message>
        <source>That is not a pairing key: a key is 24 characters in six groups of four, like XXXX-XXXX-XXXX-XXXX-XXXX-XXXX.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A position is a number of seconds, or a skip such as 10+ or 10-.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A volume is a number from 0 to 1, or a change such as 0.05+ or 0.05-.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SECONDS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LEVEL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; takes no argument.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; takes one argument.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; takes %2 arguments.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: quenlarkctl [OPTION...] COMMAND
Control what plays on a Quenlark receiver of the local network.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commands:
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print the position in seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print the volume, 0 to 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print Playing, Paused or Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>metadata [FIELD]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print what plays, or one field of it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print the receivers found on the network and their kind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pair NAME KEY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>keep the pairing key that receiver NAME shows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options:
  -r, --receiver NAME   the receiver to control (default: the one chosen last, else the only one)
      --host HOST       connect to HOST without discovery (needs --port)
      --port PORT       the receiver&apos;s port with --host
      --key KEY         use this pairing key instead of the stored one
  -f, --format FORMAT   print through a template such as &apos;{{artist}} - {{title}}&apos;
      --json            print the state as one JSON object
  -F, --follow          keep printing whenever the output changes; an empty line
                        while the receiver is away, until it is back
      --no-reconnect    with --follow: end when the receiver goes away
  -h, --help            show this help
      --version         show the version
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fields: receiver, status, player, title, artist, position, duration, volume, muted;
also playerctl&apos;s xesam:title, xesam:artist, mpris:length, playerName and album.
A query with nothing to show prints nothing and exits with status 1.
See quenlarkctl(1) for the exit statuses.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--host and --port go together.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The port is a number from 1 to 65535.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--no-reconnect goes with --follow.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Say what to do, for example: quenlarkctl play-pause. See quenlarkctl --help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;metadata&quot; takes at most one field.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown field &quot;%1&quot;; known fields: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The receiver&apos;s name is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown command &quot;%1&quot;. See quenlarkctl --help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--follow goes with status, metadata, position and volume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--format and --json go with status, metadata, position and volume.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::KeyEventFallbackBackend</name>
    <message>
        <source>The display did not accept the key press.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ModesTab</name>
    <message>
        <source>This computer acts as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>chosen at start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The TCP port controllers connect to; kept from start to start, changed only when another program holds it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No keyring answered, so pairing keys are kept in %1, readable only by you.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::MprisChangeWatcher</name>
    <message>
        <source>Cannot hear players on the session bus: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no session bus to hear players on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::NetworkConnection</name>
    <message>
        <source>The service has no resolved address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The remote host closed the connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The peer closed the connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection is not open.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::NetworkListener</name>
    <message>
        <source>The listener was already started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::NowPlayingView</name>
    <message>
        <source>Nothing playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignored on this receiver: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Play/pause goes to the fallback player.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown title</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PactlVolumeBackend</name>
    <message>
        <source>%1 did not answer in time.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PairingForm</name>
    <message>
        <source>That is not a valid key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your keyring may ask to be unlocked so that the key can be stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the pairing key shown on %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PlexTokenField</name>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To show what Plex is playing, paste the token of the Plex Media Server on this computer. In Plex Web open an item, choose Get Info, View XML, and copy the X-Plex-Token value from the address. It is stored in your keyring and only sent to this computer&apos;s own server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plex token</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Token saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the token to the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PopoverView</name>
    <message>
        <source>Make this computer a receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control another computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What should this computer do?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A receiver lets paired computers control what plays on it; a controller drives another computer&apos;s music from here. Settings &gt; Modes can change this later, or do both.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing key…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::Progress</name>
    <message>
        <source>Playback position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag to seek; with the keyboard, the arrow keys move 5 seconds</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::QuenlarkApp</name>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>quenlark: no system tray on this desktop; the popover opens as an ordinary window instead.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverModel</name>
    <message>
        <source>The media adapter is missing from the app&apos;s resources folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not start listening: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the key to the keyring. It will change on next launch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not make a pairing key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media control self-test failed. The adapter cannot run or cannot reach the desktop session&apos;s D-Bus.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverPicker</name>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No receivers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching for receivers…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverSection</name>
    <message>
        <source>Receiver pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter this key once on the controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New key…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a new pairing key?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers paired with the old key will have to pair again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create new key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers cannot connect? Let multicast DNS (UDP port 5353) and TCP port %1 through this computer&apos;s firewall.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::RemoteError</name>
    <message>
        <source>The media helper (%1) failed with status %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing is playing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a live stream or has no known length, so it cannot skip or seek.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the media state.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The fallback player only supports play and pause, as one toggle.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The fallback player is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Quenlark in Accessibility settings on the receiver to control the fallback player.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The player did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The player refused the command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The media helper cannot reach the session bus, so it finds no player.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::RemoteServer</name>
    <message>
        <source>A server is started only once.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::RepeatedLineLog</name>
    <message>
        <source>%1 (repeated once within a minute)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (repeated %2 times within a minute)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SecretStoreJobs</name>
    <message>
        <source>The secret store did not say why.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SecureChannel</name>
    <message>
        <source>The peer is not reading what is sent to it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The channel was already started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ServerConnection</name>
    <message>
        <source>Too many commands are waiting.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SettingsWindow</name>
    <message>
        <source>Quenlark Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ShortcutsTab</name>
    <message>
        <source>Global shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another program already uses the keys of %1. Record other keys here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the shortcut: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This session does not let applications take system-wide shortcuts (Wayland). Bind these commands to keys in your desktop&apos;s keyboard shortcut settings instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark runs through Xwayland here: these keys work only while an X11 window has the focus. For keys that work everywhere, bind these commands in your desktop&apos;s keyboard shortcut settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SinkChangeWatcher</name>
    <message>
        <source>Cannot hear the sound server: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hearing the sound server again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::StatusView</name>
    <message>
        <source>Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for receivers…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No receivers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check that it is on and awake, on the same network, and that Quenlark is running there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is on the network but not responding. Trying again automatically.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pairing key doesn&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key on %1 may have changed. Enter the current key from its Settings &gt; Modes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter key again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to %1 was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick a receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a computer from the list above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local network access is off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Quenlark through this computer&apos;s firewall (multicast DNS on UDP port 5353 and the receiver&apos;s TCP port), then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SystemLoginItem</name>
    <message>
        <source>Could not find the resources folder, which holds the autostart template.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the autostart template %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The autostart template %1 has no Exec line.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark is not installed: it runs from its build folder (%1), which may be gone at the next login. Install it to launch it at login.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::TlsSession</name>
    <message>
        <source>Error during SSL handshake: out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error during SSL handshake</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while writing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::TransportView</name>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back %1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward %1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skipping is not available for live streams or media of unknown length</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::UserCommands</name>
    <message>
        <source>Play / Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>play, or pause what plays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skip back that many seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skip ahead that many seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>go to the previous item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>go to the next item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>turn the volume up by that much</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>turn the volume down by that much</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to a position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>go to a position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set the volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mute the sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unmute the sound</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::UserDefaults</name>
    <message>
        <source>Could not create the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file %1 is locked by another program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write the settings file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::VolumeView</name>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
