# A small FTP server that misbehaves on purpose, one way per run (--mode):
#   early426 / early451  RETR sends half the file, closes the data connection, then 426/451
#   short226             RETR announces the size, sends half, closes, and claims 226
#   noparens             the PASV reply has no parentheses
#   slownoop             NOOP is answered late (--delay seconds), every time
#   stor426              STOR reads a little, closes the data connection, then 426
#   rogue                in active mode a connection from 127.0.0.2 comes first
#   list226first         LIST answers 226 at once and then sends the listing slowly
#   mlsd226first         the same for MLSD, which FEAT offers in this mode only
# Every run greets with a multi-line reply whose middle line looks like a reply.
import argparse
import socket
import socketserver
import sys
import threading
import time

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--mode", default="")
p.add_argument("--delay", type=float, default=2.0)
a = p.parse_args()

FILE = bytes(range(256)) * 400  # 102400 bytes
LISTING = (b"-rw-r--r-- 1 owner group 102400 Mar 5 2001 data.bin\r\n"
           b"drwxr-xr-x 2 owner group 4096 Mar 5 2001 folder\r\n")
MLSD_LISTING = (b"type=file;size=102400;modify=20010305000000; data.bin\r\n"
                b"type=dir;modify=20010305000000; folder\r\n")


class Handler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def open_data(self):
        if self.pasv:
            conn, _ = self.pasv.accept()
            self.pasv.close()
            self.pasv = None
            return conn
        if a.mode == "rogue":
            rogue = socket.socket()
            rogue.bind(("127.0.0.2", 0))
            try:
                rogue.connect(self.port_addr)
                rogue.sendall(b"-rw-r--r-- 1 evil evil 6 Mar 5 2001 EVIL\r\n")
            except OSError:
                pass
            rogue.close()
            time.sleep(0.2)
        conn = socket.create_connection(self.port_addr)
        return conn

    def handle(self):
        self.pasv = None
        self.port_addr = None
        self.wfile.write(b"220-Welcome\r\n200 this line is part of the greeting\r\n220 Ready\r\n")
        self.wfile.flush()
        while True:
            line = self.rfile.readline()
            if not line:
                return
            cmd = line.decode("utf-8", "replace").strip()
            verb, _, arg = cmd.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.reply("331 Password required")
            elif verb == "PASS":
                self.reply("230 Logged in")
            elif verb == "SYST":
                self.reply("215 UNIX Type: L8")
            elif verb == "PWD":
                self.reply('257 "/srv" is the current directory')
            elif verb == "CWD":
                self.reply("250 OK")
            elif verb == "TYPE":
                self.reply("200 Type set")
            elif verb == "NOOP":
                if a.mode == "slownoop":
                    time.sleep(a.delay)
                self.reply("200 NOOP ok")
            elif verb == "PASV":
                self.pasv = socket.socket()
                self.pasv.bind(("127.0.0.1", 0))
                self.pasv.listen(1)
                port = self.pasv.getsockname()[1]
                nums = "127,0,0,1,%d,%d" % (port >> 8, port & 255)
                if a.mode == "noparens":
                    self.reply("227 Entering Passive Mode " + nums)
                else:
                    self.reply("227 Entering Passive Mode (" + nums + ")")
            elif verb == "PORT":
                n = [int(x) for x in arg.split(",")]
                self.port_addr = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
                self.reply("200 PORT ok")
            elif verb == "FEAT" and a.mode == "mlsd226first":
                self.wfile.write(b"211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n")
                self.wfile.flush()
            elif verb in ("LIST", "MLSD"):
                listing = MLSD_LISTING if verb == "MLSD" else LISTING
                data = self.open_data()
                self.reply("150 Here comes the listing")
                if a.mode in ("list226first", "mlsd226first"):
                    self.reply("226 Listing sent")
                    for line in listing.splitlines(True):
                        time.sleep(0.3)
                        data.sendall(line)
                    data.close()
                else:
                    data.sendall(listing)
                    data.close()
                    self.reply("226 Listing sent")
            elif verb == "RETR":
                data = self.open_data()
                self.reply("150 Opening BINARY mode data connection (%d bytes)" % len(FILE))
                if a.mode in ("early426", "early451", "short226"):
                    data.sendall(FILE[: len(FILE) // 2])
                    data.close()
                    time.sleep(0.1)
                    self.reply({"early426": "426 Connection closed; transfer aborted",
                                "early451": "451 Local error in processing",
                                "short226": "226 Transfer complete"}[a.mode])
                else:
                    data.sendall(FILE)
                    data.close()
                    self.reply("226 Transfer complete")
            elif verb == "STOR":
                data = self.open_data()
                self.reply("150 Ok to send data")
                if a.mode == "stor426":
                    data.recv(1000)
                    data.close()
                    self.reply("426 Connection closed; transfer aborted")
                else:
                    while data.recv(65536):
                        pass
                    data.close()
                    self.reply("226 Transfer complete")
            elif verb == "ABOR":
                self.reply("225 No transfer to abort")
            elif verb == "QUIT":
                self.reply("221 Bye")
                return
            else:
                self.reply("502 Not implemented")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


srv = Server(("127.0.0.1", a.port), Handler)
print("listening", flush=True)
srv.serve_forever()
