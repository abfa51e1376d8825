// Draws a test picture, saves it as a JPEG with the JDK's own encoder, then
// reads that JPEG back with the JDK's own decoder and writes the decoded
// pixels as raw RGBA: the reference the program's decode is compared with.
//
// usage: JpegPicture <width> <height> out.jpg out.rgba
import java.awt.image.BufferedImage;
import java.io.DataOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.BufferedOutputStream;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

public final class JpegPicture {
    public static void main(String[] args) throws Exception {
        int width = Integer.parseInt(args[0]), height = Integer.parseInt(args[1]);
        BufferedImage picture = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Smooth ramps with a few hard edges, like a photo with an outline.
                int r = (x * 255) / Math.max(1, width - 1);
                int g = (y * 255) / Math.max(1, height - 1);
                int b = ((x / 20 + y / 20) % 2 == 0) ? 40 : 210;
                picture.setRGB(x, y, (r << 16) | (g << 8) | b);
            }
        File jpeg = new File(args[2]);
        ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
        param.setCompressionQuality(0.9f);
        try (ImageOutputStream out = ImageIO.createImageOutputStream(jpeg)) {
            writer.setOutput(out);
            writer.write(null, new IIOImage(picture, null, null), param);
        }
        writer.dispose();

        BufferedImage decoded = ImageIO.read(jpeg);
        try (DataOutputStream out = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(args[3])))) {
            for (int y = 0; y < decoded.getHeight(); y++)
                for (int x = 0; x < decoded.getWidth(); x++) {
                    int argb = decoded.getRGB(x, y);
                    out.writeByte((argb >> 16) & 0xFF);
                    out.writeByte((argb >> 8) & 0xFF);
                    out.writeByte(argb & 0xFF);
                    out.writeByte(0xFF);
                }
        }
        System.out.println(decoded.getWidth() + " " + decoded.getHeight());
    }
}
