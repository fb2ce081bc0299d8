#!/usr/bin/env python3
"""Writes generated 1 GB (SIZE bytes) access logs: combined.log, traefik.log and json.log in
DIR, 20,000 distinct lines repeated. Files already there at full size are kept.
Usage: log_gen.py DIR SIZE"""
import json, os, random, sys
out, size = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
paths = ["/", "/api/v1/items", "/api/v1/items/%d", "/static/app.js", "/login", "/search?q=%d"]
agents = ["Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0", "curl/8.0.1", "Googlebot/2.1",
          "Mozilla/5.0 (Macintosh) Safari/605.1.15"]
statuses = [200] * 20 + [301, 302, 304, 400, 401, 403, 404, 404, 500, 502, 503]
methods = ["GET"] * 6 + ["POST", "PUT", "DELETE"]
def parts(i):
    p = rnd.choice(paths)
    if "%d" in p: p = p % rnd.randint(1, 99999)
    ip = "10.%d.%d.%d" % (rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 254))
    t = "%02d/Jan/2024:%02d:%02d:%02d +0000" % (rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))
    return ip, t, rnd.choice(methods), p, rnd.choice(statuses), rnd.randint(0, 50000), rnd.choice(agents)
def combined(i):
    ip, t, m, p, s, b, ua = parts(i)
    return '%s - - [%s] "%s %s HTTP/1.1" %d %d "https://example.com/" "%s"\n' % (ip, t, m, p, s, b, ua)
def traefik(i):
    return combined(i)[:-1] + ' %d "web@docker" "http://10.0.1.%d:8080" %dms\n' % (i, rnd.randint(1, 9), rnd.randint(0, 900))
def jsonl(i):
    ip, t, m, p, s, b, ua = parts(i)
    return json.dumps({"time": "2024-01-%02dT10:00:00.%03dZ" % (rnd.randint(1, 28), rnd.randint(0, 999)),
                       "level": "info", "remote_addr": ip + ":5000", "method": m, "path": p,
                       "status": s, "bytes": b, "duration_ms": rnd.randint(0, 5000) / 10,
                       "user_agent": ua, "msg": "request done"}) + "\n"
for name, make in (("combined", combined), ("traefik", traefik), ("json", jsonl)):
    path = os.path.join(out, name + ".log")
    if os.path.exists(path) and os.path.getsize(path) >= size:
        continue
    block = "".join(make(i) for i in range(20000)).encode()
    with open(path + ".tmp", "wb") as f:
        written = 0
        while written < size:
            f.write(block)
            written += len(block)
    os.replace(path + ".tmp", path)
