// The JDK's java.util.Properties as a peer for our properties editor. Keys and
// values travel as hexadecimal UTF-8 so no console or file encoding can blur
// them.
//
//   java PropsPeer.java load <file> <pairs>
//       writes every pair the JDK reads from <file> to <pairs> as
//       "<key hex>=<value hex>", one a line, sorted
//   java PropsPeer.java store <pairs> <escaped-file> <utf8-file>
//       reads such lines from <pairs> and writes them with Properties.store,
//       once to a byte stream (ISO-8859-1, other letters as backslash-u
//       escapes) and once to a UTF-8 writer (the way game servers write it)

import java.io.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

public class PropsPeer {
    public static void main(String[] args) throws IOException {
        if (args.length == 3 && args[0].equals("load")) {
            load(Path.of(args[1]), Path.of(args[2]));
        } else if (args.length == 4 && args[0].equals("store")) {
            store(Path.of(args[1]), Path.of(args[2]), Path.of(args[3]));
        } else {
            System.err.println("usage: load <file> <pairs> | store <pairs> <escaped-file> <utf8-file>");
            System.exit(2);
        }
    }

    static void load(Path file, Path pairs) throws IOException {
        Properties props = new Properties();
        try (InputStream in = Files.newInputStream(file)) {
            props.load(in);
        }
        List<String> lines = new ArrayList<>();
        for (String key : props.stringPropertyNames())
            lines.add(hex(key) + "=" + hex(props.getProperty(key)));
        Collections.sort(lines);
        Files.write(pairs, lines, StandardCharsets.US_ASCII);
    }

    static void store(Path pairs, Path escaped, Path utf8) throws IOException {
        Properties props = new Properties();
        for (String line : Files.readAllLines(pairs, StandardCharsets.US_ASCII)) {
            int eq = line.indexOf('=');
            props.setProperty(unhex(line.substring(0, eq)), unhex(line.substring(eq + 1)));
        }
        try (OutputStream out = Files.newOutputStream(escaped)) {
            props.store(out, "written by the JDK");
        }
        try (Writer out = Files.newBufferedWriter(utf8, StandardCharsets.UTF_8)) {
            props.store(out, "written by the JDK");
        }
    }

    static String hex(String s) {
        StringBuilder b = new StringBuilder();
        for (byte x : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", x & 0xff));
        return b.toString();
    }

    static String unhex(String h) {
        byte[] bytes = new byte[h.length() / 2];
        for (int i = 0; i < bytes.length; i++)
            bytes[i] = (byte) Integer.parseInt(h.substring(2 * i, 2 * i + 2), 16);
        return new String(bytes, StandardCharsets.UTF_8);
    }
}
