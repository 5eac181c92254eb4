// The demo game client: a small Flash movie that fetches two resources through quorrel and draws them.
//
// It opens a flash.net.Socket to quorrel's resource port (127.0.0.1:8490; a page running it in Ruffle maps
// that to quorrel's WebSocket door), asks for world.txt and ui/skin.txt with the site's resource address
// (the flash variable "base", such as http://127.0.0.1:8480/res/1.0.0/) and writes each reply's text on the
// stage as it arrives, under a status line naming the game server the page chose (the flash variable
// "server").
//
// Requests: a 4-byte little-endian length, then "getfile,<name>,<base>". Replies: a 2-byte little-endian
// name length, the name, a 4-byte little-endian data length, the data; the single byte 0xFF with length 1
// marks a resource quorrel could not get.
import flash.Lib;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.net.Socket;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;
import flash.utils.ByteArray;
import flash.utils.Endian;

class DemoClient extends Sprite {
    static inline var kHost = "127.0.0.1";
    static inline var kPort = 8490;
    static var kNames = ["world.txt", "ui/skin.txt"];

    var m_socket:Socket;
    var m_received:ByteArray; // reply bytes not yet read as whole replies
    var m_status:TextField;
    var m_lines:Array<TextField> = [];
    var m_base:String;
    var m_server:String;

    static function main() {
        Lib.current.addChild(new DemoClient());
    }

    function new() {
        super();
        var parameters:Dynamic = Lib.current.loaderInfo.parameters;
        m_base = parameters.base != null ? parameters.base : "http://127.0.0.1:8480/res/1.0.0/";
        m_server = parameters.server != null ? parameters.server : "1";

        graphics.beginFill(0x101a2a);
        graphics.drawRect(0, 0, 760, 200);
        graphics.endFill();
        m_status = addLine(0x8fc7ff, 16);
        m_status.text = "connecting to quorrel ...";
        for (i in 0...kNames.length) {
            m_lines.push(addLine(0xf0e6c8, 24));
        }

        m_received = new ByteArray();
        m_received.endian = Endian.LITTLE_ENDIAN;
        m_socket = new Socket();
        m_socket.endian = Endian.LITTLE_ENDIAN;
        m_socket.addEventListener(Event.CONNECT, onConnect);
        m_socket.addEventListener(ProgressEvent.SOCKET_DATA, onData);
        m_socket.addEventListener(Event.CLOSE, function(_) m_status.text = "quorrel closed the connection");
        m_socket.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) m_status.text = "cannot reach quorrel: " + e.text);
        m_socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:SecurityErrorEvent) m_status.text = "refused: " + e.text);
        m_socket.connect(kHost, kPort);
    }

    function addLine(color:Int, size:Int):TextField {
        var field = new TextField();
        field.defaultTextFormat = new TextFormat("_sans", size, color, true);
        field.autoSize = TextFieldAutoSize.LEFT;
        field.selectable = false;
        field.x = 20;
        field.y = 16 + numChildren * 56;
        addChild(field);
        return field;
    }

    function onConnect(_:Event) {
        m_status.text = "asking quorrel for " + kNames.join(" and ");
        for (name in kNames) {
            var payload = new ByteArray();
            payload.writeUTFBytes("getfile," + name + "," + m_base);
            m_socket.writeUnsignedInt(payload.length);
            m_socket.writeBytes(payload);
        }
        m_socket.flush();
    }

    function onData(_:ProgressEvent) {
        m_received.position = m_received.length;
        m_socket.readBytes(m_received, m_received.length, m_socket.bytesAvailable);
        m_received.position = 0;
        // Whole replies are taken from the front; a reply cut over several messages waits for the rest.
        while (true) {
            var start = m_received.position;
            if (m_received.length - start < 2) break;
            var nameLength = m_received.readUnsignedShort();
            if (m_received.length - m_received.position < nameLength + 4) {
                m_received.position = start;
                break;
            }
            var name = m_received.readUTFBytes(nameLength);
            var dataLength = m_received.readUnsignedInt();
            if (m_received.length - m_received.position < dataLength) {
                m_received.position = start;
                break;
            }
            var data = new ByteArray();
            if (dataLength > 0) m_received.readBytes(data, 0, dataLength);
            show(name, data);
        }
        var rest = new ByteArray();
        rest.endian = Endian.LITTLE_ENDIAN;
        if (m_received.bytesAvailable > 0) m_received.readBytes(rest, 0, m_received.bytesAvailable);
        m_received = rest;
    }

    function show(name:String, data:ByteArray) {
        var index = kNames.indexOf(name);
        if (index < 0) return;
        var unavailable = data.length == 1 && data[0] == 0xFF;
        var text = unavailable ? "(unavailable)" : StringTools.trim(data.toString());
        m_lines[index].text = name + ": " + text;
        var shown = 0;
        for (line in m_lines) if (line.text != "") shown++;
        m_status.text = "server " + m_server + ": received " + shown + " of " + kNames.length + " from quorrel";
    }
}
