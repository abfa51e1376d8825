// Stands in for Spigot's BuildTools in tests. Takes the real arguments
// (--rev, --output-dir, --final-name), prints progress lines and writes the
// final jar into the output folder. Environment switches:
//   BV_FAKE_BUILD_MS   how long the "build" takes (default 0)
//   BV_FAKE_TOOL_EXIT  exit with this status instead of building
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

public final class FakeBuildTools {
    public static void main(String[] args) throws Exception {
        String rev = null, out = null, name = null;
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals("--rev")) rev = args[++i];
            else if (args[i].equals("--output-dir")) out = args[++i];
            else if (args[i].equals("--final-name")) name = args[++i];
        }
        if (rev == null || out == null || name == null) {
            System.err.println("missing --rev, --output-dir or --final-name");
            System.exit(2);
        }
        System.out.println("Loading BuildTools version: fake");
        System.out.println("Attempting to build version: '" + rev + "'");
        String exit = System.getenv("BV_FAKE_TOOL_EXIT");
        if (exit != null && !exit.isEmpty() && !exit.equals("0")) {
            System.out.println("Error compiling Spigot");
            System.exit(Integer.parseInt(exit));
        }
        String ms = System.getenv("BV_FAKE_BUILD_MS");
        long wait = ms == null || ms.isEmpty() ? 0 : Long.parseLong(ms);
        for (int i = 1; i <= 40; i++) {
            System.out.println("Compiling module " + i + "/40");
            if (wait > 0) Thread.sleep(wait / 40);
        }
        Path target = Paths.get(out).resolve(name);
        Files.write(target, ("spigot " + rev).getBytes(StandardCharsets.UTF_8));
        System.out.println("Success! Everything completed successfully. Copying final .jar files now.");
    }
}
