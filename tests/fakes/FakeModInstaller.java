// Stands in for the Forge and NeoForge installers in tests. Run as
// `java -jar <forge|neoforge>-installer.jar --installServer` in a server
// folder, it prints progress lines and leaves what a real installer leaves.
// Environment switches:
//   BV_FAKE_INSTALLER_VERSION  the loader version (default 1.20.1-47.3.0)
//   BV_FAKE_INSTALLER_MODE     "script" (run.sh, run.bat, user_jvm_args.txt and
//                              libraries/.../unix_args.txt), "jar" (an old-style
//                              forge-<v>.jar only) or "nothing"
//   BV_FAKE_TOOL_EXIT          exit with this status after the output
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

public final class FakeModInstaller {
    private static String env(String name, String fallback) {
        String v = System.getenv(name);
        return v == null || v.isEmpty() ? fallback : v;
    }

    private static void write(Path file, String text) throws IOException {
        if (file.getParent() != null) Files.createDirectories(file.getParent());
        Files.write(file, text.getBytes(StandardCharsets.UTF_8));
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1 || !args[0].equals("--installServer")) {
            System.err.println("usage: --installServer");
            System.exit(2);
        }
        String jar = new File(FakeModInstaller.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                .getName();
        boolean neo = jar.startsWith("neoforge");
        String loader = neo ? "neoforge" : "forge";
        String version = env("BV_FAKE_INSTALLER_VERSION", "1.20.1-47.3.0");
        String mode = env("BV_FAKE_INSTALLER_MODE", "script");
        Path here = Paths.get("").toAbsolutePath();

        for (int i = 1; i <= 30; i++) System.out.println("Downloading library " + i + "/30");
        System.out.println("\u001b[32mProcessing\u001b[0m");
        if (mode.equals("script")) {
            String group = neo ? "net/neoforged/neoforge" : "net/minecraftforge/forge";
            String argsFile = "libraries/" + group + "/" + version + "/unix_args.txt";
            write(here.resolve(argsFile), "-p libraries/example.jar\n--launchTarget forgeserver\n");
            write(here.resolve("user_jvm_args.txt"), "# Xmx and other JVM arguments go here\n");
            write(here.resolve("run.sh"), "#!/usr/bin/env sh\njava @user_jvm_args.txt @" + argsFile + " \"$@\"\n");
            write(here.resolve("run.bat"), "java @user_jvm_args.txt @" + argsFile.replace("unix_args", "win_args")
                    + " %*\r\npause\r\n");
        } else if (mode.equals("jar")) {
            write(here.resolve(loader + "-" + version + ".jar"), "server");
            write(here.resolve("minecraft_server.1.12.2.jar"), "vanilla");
        }
        write(here.resolve(jar + ".log"), "installer log\n");
        System.out.println("The server installed successfully");
        System.exit(Integer.parseInt(env("BV_FAKE_TOOL_EXIT", "0")));
    }
}
