// A stand-in for a Java Minecraft server: it prints what a real one prints on
// its console while starting, answers the console commands the manager sends,
// and can be told to misbehave. Started as `java -jar fake-game-server.jar
// [switches] nogui`; unknown arguments (nogui) are ignored.
//
// Switches:
//   --ready-delay <ms>    wait this long before the ready line
//   --no-ready            never print the ready line (commands are still answered)
//   --fail-with <line>    print the line and exit 1 before the ready line
//   --stay-after-eof      keep running when standard input ends (a killed manager)
//   --crash-after <s>     exit 1 this many seconds (fractions allowed) after start-up
//   --ignore-stop         `stop` is announced but never carried out
//   --stop-delay <ms>     take this long to save before `stop` ends the program
//   --burst <n>           after start-up, print n numbered lines as fast as possible
//   --deaf                never read standard input (a hung server): commands pile up
//                         in the pipe and only a kill ends it
//
// Commands: list, join <name>, leave <name> (test hooks for players coming and
// going), spam <count> <perSecond> [width] (prints count numbered lines
// "spam line <i>", each padded with width letters, at that rate on a thread of
// its own; other commands are answered meanwhile),
// save-off, save-all [flush], save-on, say <text>, stop (any case),
// op <name> and deop <name> (ops made by this run kept in ops.json as the
// game writes it; an ops.json from before is neither read nor changed),
// kick <name> [reason]. Other commands are echoed as the game rejects them.
// The end of standard input ends the program, so a lost test leaves nothing behind.

import java.io.BufferedOutputStream;
import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalTime;
import java.time.format.DateTimeFormatter;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;

public final class FakeGameServer {
    private static final DateTimeFormatter CLOCK = DateTimeFormatter.ofPattern("HH:mm:ss");
    private static final PrintStream OUT = new PrintStream(
            new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 20), false, StandardCharsets.UTF_8);

    private final Map<String, Integer> players = new LinkedHashMap<>();
    private int nextEntityId = 100;
    private int nextClientPort = 54321;

    private long readyDelayMs = 0;
    private boolean noReady = false;
    private String failWith = null;
    private boolean stayAfterEof = false;
    private double crashAfterSeconds = -1;
    private boolean ignoreStop = false;
    private long stopDelayMs = 0;
    private long burst = 0;
    private boolean deaf = false;

    public static void main(String[] args) throws Exception {
        FakeGameServer server = new FakeGameServer();
        server.parse(args);
        server.run();
    }

    private void parse(String[] args) {
        for (int i = 0; i < args.length; i++) {
            boolean hasValue = i + 1 < args.length;
            switch (args[i]) {
                case "--ready-delay" -> { if (hasValue) readyDelayMs = Long.parseLong(args[++i]); }
                case "--no-ready" -> noReady = true;
                case "--fail-with" -> { if (hasValue) failWith = args[++i]; }
                case "--stay-after-eof" -> stayAfterEof = true;
                case "--crash-after" -> { if (hasValue) crashAfterSeconds = Double.parseDouble(args[++i]); }
                case "--ignore-stop" -> ignoreStop = true;
                case "--stop-delay" -> { if (hasValue) stopDelayMs = Long.parseLong(args[++i]); }
                case "--burst" -> { if (hasValue) burst = Long.parseLong(args[++i]); }
                case "--deaf" -> deaf = true;
                default -> { }  // nogui and anything else a real server would accept
            }
        }
    }

    private void run() throws Exception {
        long started = System.nanoTime();
        info("Starting minecraft server version 1.21.4");
        info("Loading properties");
        info("Default game mode: survival");
        info("Preparing level \"world\"");
        if (failWith != null) {
            log(failWith);
            OUT.flush();
            System.exit(1);
        }
        info("Starting Minecraft server on *:" + configuredPort());
        info("Preparing start region for dimension minecraft:overworld");
        if (readyDelayMs > 0) Thread.sleep(readyDelayMs);
        if (!noReady) {
            double seconds = (System.nanoTime() - started) / 1e9;
            info(String.format(Locale.ROOT, "Done (%.3fs)! For help, type \"help\"", seconds));
        }
        if (crashAfterSeconds >= 0) startCrashTimer();
        if (burst > 0) printBurst();
        if (deaf) {
            OUT.flush();
            Thread.sleep(Long.MAX_VALUE);
        }

        BufferedReader in = new BufferedReader(new InputStreamReader(new FileInputStream(FileDescriptor.in), StandardCharsets.UTF_8));
        for (String line; (line = in.readLine()) != null; ) {
            command(line.trim());
        }
        OUT.flush();
        // Like a real server, losing the console need not end the game.
        if (stayAfterEof) Thread.sleep(Long.MAX_VALUE);
        System.exit(0);
    }

    private static String configuredPort() {
        Properties props = new Properties();
        try (var reader = Files.newBufferedReader(Path.of("server.properties"), StandardCharsets.ISO_8859_1)) {
            props.load(reader);
        } catch (IOException e) {
            return "25565";
        }
        return props.getProperty("server-port", "25565").trim();
    }

    private void startCrashTimer() {
        Thread timer = new Thread(() -> {
            try {
                Thread.sleep((long) (crashAfterSeconds * 1000));
            } catch (InterruptedException e) {
                return;
            }
            synchronized (OUT) {
                log(prefix("ERROR") + "Encountered an unexpected exception");
                log("java.lang.IllegalStateException: fake crash");
                OUT.flush();
                System.exit(1);
            }
        });
        timer.setDaemon(true);
        timer.start();
    }

    private void printBurst() {
        synchronized (OUT) {
            String prefix = prefix("INFO");
            for (long i = 1; i <= burst; i++) {
                OUT.print(prefix);
                OUT.print("burst line ");
                OUT.print(i);
                OUT.print('\n');
            }
            OUT.flush();
        }
    }

    private void command(String line) {
        if (line.isEmpty()) return;
        String[] parts = line.split("\\s+", 2);
        String name = parts[0].toLowerCase(Locale.ROOT);
        String rest = parts.length > 1 ? parts[1] : "";
        switch (name) {
            case "list" -> info(String.format(Locale.ROOT, "There are %d of a max of 20 players online: %s",
                    players.size(), String.join(", ", players.keySet())));
            case "join" -> join(rest);
            case "leave" -> leave(rest);
            case "save-off" -> info("Automatic saving is now disabled");
            case "save-on" -> info("Automatic saving is now enabled");
            case "save-all" -> {
                info("Saving the game (this may take a moment!)");
                info("Saved the game");
            }
            case "say" -> info("[Server] " + rest);
            case "spam" -> spam(rest);
            case "stop" -> stop();
            case "op" -> op(rest, true);
            case "deop" -> op(rest, false);
            case "kick" -> kick(rest);
            default -> {
                info("Unknown or incomplete command, see below for error");
                info(line + "<--[HERE]");
            }
        }
    }

    // Lines are written in small batches every few milliseconds, each batch
    // holding the lines due by then, so the rate holds without a sleep per line.
    private void spam(String args) {
        String[] parts = args.split("\\s+");
        long count;
        long perSecond;
        int width;
        try {
            count = Long.parseLong(parts[0]);
            perSecond = Long.parseLong(parts.length > 1 ? parts[1] : "1000");
            width = Integer.parseInt(parts.length > 2 ? parts[2] : "0");
        } catch (NumberFormatException e) {
            info("Usage: spam <count> <perSecond> [width]");
            return;
        }
        String padding = width > 0 ? " " + "w".repeat(width) : "";
        if (count <= 0 || perSecond <= 0) return;
        Thread writer = new Thread(() -> {
            long start = System.nanoTime();
            long written = 0;
            while (written < count) {
                long due = Math.min(count, (System.nanoTime() - start) * perSecond / 1_000_000_000L + 1);
                synchronized (OUT) {
                    String prefix = prefix("INFO");
                    for (; written < due; written++) {
                        OUT.print(prefix);
                        OUT.print("spam line ");
                        OUT.print(written + 1);
                        OUT.print(padding);
                        OUT.print('\n');
                    }
                    OUT.flush();
                }
                try {
                    Thread.sleep(5);
                } catch (InterruptedException e) {
                    return;
                }
            }
        });
        writer.setDaemon(true);
        writer.start();
    }

    private void join(String who) {
        if (who.isEmpty() || players.containsKey(who)) return;
        int entity = nextEntityId++;
        players.put(who, entity);
        info(who + "[/127.0.0.1:" + (nextClientPort++) + "] logged in with entity id " + entity
                + " at ([world]0.5, 64.0, 0.5)");
        info(who + " joined the game");
    }

    private final Map<String, String> ops = new LinkedHashMap<>();

    // ops.json as the game writes it, fields we do not need included.
    private void op(String who, boolean on) {
        if (who.isEmpty()) return;
        if (on) {
            ops.put(who, "{\"uuid\": \"00000000-0000-0000-0000-" + String.format("%012d", ops.size() + 1)
                    + "\", \"name\": \"" + who + "\", \"level\": 4, \"bypassesPlayerLimit\": false}");
        } else if (ops.remove(who) == null) {
            info("Nothing changed. The player is not an operator");
            return;
        }
        try {
            Files.writeString(Path.of("ops.json"), "[" + String.join(",\n", ops.values()) + "]\n");
        } catch (IOException e) {
            info("Failed to save ops.json: " + e.getMessage());
        }
        info(on ? "Made " + who + " a server operator" : "Made " + who + " no longer a server operator");
    }

    private void kick(String args) {
        String[] parts = args.split("\\s+", 2);
        String who = parts[0];
        String reason = parts.length > 1 ? parts[1] : "Kicked by an operator";
        if (!players.containsKey(who)) {
            info("No player was found");
            return;
        }
        info("Kicked " + who + ": " + reason);
        players.remove(who);
        info(who + " lost connection: " + reason);
        info(who + " left the game");
    }

    private void leave(String who) {
        if (players.remove(who) == null) return;
        info(who + " lost connection: Disconnected");
        info(who + " left the game");
    }

    private void stop() {
        info("Stopping the server");
        if (ignoreStop) return;
        info("Stopping server");
        info("Saving players");
        info("Saving worlds");
        if (stopDelayMs > 0) {
            try {
                Thread.sleep(stopDelayMs);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        info("Saving chunks for level 'ServerLevel[world]'/minecraft:overworld");
        info("ThreadedAnvilChunkStorage (world): All chunks are saved");
        synchronized (OUT) {
            OUT.flush();
            System.exit(0);
        }
    }

    private static String prefix(String level) {
        return "[" + LocalTime.now().format(CLOCK) + " " + level + "]: ";
    }

    private static void info(String text) {
        log(prefix("INFO") + text);
    }

    private static void log(String line) {
        synchronized (OUT) {
            OUT.print(line);
            OUT.print('\n');
            OUT.flush();
        }
    }
}
