import { describe, expect, it } from 'vitest';
import { parseCurl, tokenizeCurl, writeCurl } from '../../src/features/http/io/curl';
import { parseHttpFile, requestAt, specOfFileRequest } from '../../src/features/http/io/httpfile';
import { exportFileName, readPostman, writePostman } from '../../src/features/http/io/postman';
import { emptyRequest, readCollection, type HttpRequestSpec } from '../../src/features/http/model/records';

describe('curl tokenizer', () => {
  it.each<[string, string, string[]]>([
    [
      'unix continuation and quotes',
      `curl 'https://a/x' \\\n  -H "A: \\"b\\""`,
      ['curl', 'https://a/x', '-H', 'A: "b"'],
    ],
    ['windows carets', 'curl ^"https://a/x^" ^\n  -H ^"Accept: */*^"', ['curl', 'https://a/x', '-H', 'Accept: */*']],
    ['powershell backticks', 'curl.exe "https://a/x" `\n  -H "A: b"', ['curl.exe', 'https://a/x', '-H', 'A: b']],
    ['ANSI-C quoting', "curl $'a\\tb\\x41\\u00e9\\q\\''", ['curl', "a\tbAé\\q'"]],
    ['empty quotes make a word', `curl '' ""`, ['curl', '', '']],
    ['unclosed single quote runs to the end', "curl 'abc def", ['curl', 'abc def']],
  ])('%s', (_, text, words) => {
    expect(tokenizeCurl(text)).toEqual(words);
  });
});

describe('curl parser', () => {
  const rows = (spec: HttpRequestSpec, part: 'headers' | 'params') => spec[part].map((r) => [r.key, r.value]);

  it.each<[string, string, Partial<Record<string, unknown>>]>([
    ['attached method', "curl -XPUT https://x -H 'A: b'", { method: 'PUT', headers: [['A', 'b']] }],
    [
      'long option with =',
      'curl --header=Accept:x --url=http://h',
      { method: 'GET', url: 'http://h', headers: [['Accept', 'x']] },
    ],
    [
      'a header without colon is ignored, one ending in ";" is empty',
      "curl h -H nothing -H 'X-Empty;'",
      { headers: [['X-Empty', '']] },
    ],
    [
      '-G moves data to the query',
      'curl -G -d q=x http://h/s',
      { method: 'GET', url: 'http://h/s?q=x', mode: 'none', params: [['q', 'x']] },
    ],
    [
      'two -d make a form POST',
      'curl -d a=1 -d b=2 http://h',
      {
        method: 'POST',
        mode: 'urlencoded',
        form: [
          ['a', '1'],
          ['b', '2'],
        ],
      },
    ],
    [
      'JSON without a type is text with the form type added',
      `curl http://h -d '{"a":1}'`,
      { mode: 'raw', rawType: 'text', headers: [['Content-Type', 'application/x-www-form-urlencoded']] },
    ],
    [
      'JSON with its type drops the header',
      `curl http://h -H 'Content-Type: application/json' -d '{"a":1}'`,
      { mode: 'raw', rawType: 'json', headers: [] },
    ],
    [
      '--json adds both headers; the JSON type goes with the raw JSON body',
      `curl --json '{"a":1}' http://h`,
      { method: 'POST', mode: 'raw', rawType: 'json', headers: [['Accept', 'application/json']] },
    ],
    ['skipped options take their value', 'curl -o out.txt -m 5 --max-time=3 http://h -sSL', { url: 'http://h' }],
    ['-I is HEAD', 'curl -I http://h', { method: 'HEAD' }],
  ])('%s', (_, text, expected) => {
    const spec = parseCurl(text);
    const shape: Record<string, unknown> = {
      method: spec.method,
      url: spec.url,
      headers: rows(spec, 'headers'),
      params: rows(spec, 'params'),
      mode: spec.body.mode,
      rawType: spec.body.rawType,
      form: spec.body.form.map((r) => [r.key, r.value]),
    };
    expect(shape).toMatchObject(expected);
  });

  it('reads -u as basic auth and -F parts, files marked as imported', () => {
    const spec = parseCurl(
      `curl -u alice -F 'doc=@"/tmp/my file.txt";type=text/plain' -F note=hi -H 'Content-Type: x' http://h`,
    );
    expect(spec.auth).toMatchObject({ type: 'basic', username: 'alice', password: '' });
    expect(spec.headers).toEqual([]);
    expect(spec.body.multipart).toEqual([
      { key: 'doc', value: '/tmp/my file.txt', enabled: true, kind: 'file', imported: true },
      { key: 'note', value: 'hi', enabled: true, kind: 'text' },
    ]);
  });

  it.each([
    ['wget http://h', 'not a curl command'],
    ['curl -H "A: b"', 'the command has no address'],
  ])('%s fails with "%s"', (text, message) => {
    expect(() => parseCurl(text)).toThrow(message);
  });
});

describe('curl writer', () => {
  it.each<[string, Partial<HttpRequestSpec>, string]>([
    [
      'a JSON POST',
      { method: 'POST', url: 'https://h/a', body: { ...emptyRequest().body, mode: 'raw', raw: `{"it's": 1}` } },
      `curl https://h/a \\\n  -H 'Content-Type: application/json' \\\n  --data-raw '{"it'\\''s": 1}'`,
    ],
    [
      'a GET with a body',
      { url: 'h', body: { ...emptyRequest().body, mode: 'raw', rawType: 'text', raw: 'x' } },
      `curl -X GET http://h \\\n  -H 'Content-Type: text/plain' \\\n  --data-raw x`,
    ],
    ['a HEAD', { method: 'HEAD', url: 'http://h/{{p}}' }, 'curl --head http://h/seg'],
    [
      'a multipart form',
      {
        method: 'POST',
        url: 'h',
        headers: [{ key: 'content-type', value: 'x', enabled: true }],
        body: {
          ...emptyRequest().body,
          mode: 'multipart',
          multipart: [
            { key: 'f', value: '/a b', enabled: true, kind: 'file' },
            { key: 't', value: 'v', enabled: true, kind: 'text' },
          ],
        },
      },
      `curl http://h \\\n  -F 'f=@/a b' \\\n  --form-string t=v`,
    ],
  ])('%s', (_, change, text) => {
    expect(writeCurl({ ...emptyRequest(), ...change }, new Map([['p', 'seg']]))).toBe(text);
  });

  it('reads back what it writes', () => {
    const spec: HttpRequestSpec = {
      ...emptyRequest(),
      method: 'PATCH',
      url: 'https://h/p?a=1',
      headers: [{ key: 'X-Note', value: "it's fine", enabled: true }],
      body: { ...emptyRequest().body, mode: 'raw', rawType: 'json', raw: '{"a": [1, 2]}' },
    };
    const back = parseCurl(writeCurl(spec, new Map()));
    expect(back).toMatchObject({
      method: 'PATCH',
      url: 'https://h/p?a=1',
      headers: spec.headers,
      body: { mode: 'raw', rawType: 'json', raw: spec.body.raw },
    });
  });
});

describe('Postman files', () => {
  const collection = {
    info: { name: 'API', schema: 'https://schema.getpostman.com/json/collection/v2.0.0/collection.json' },
    auth: { type: 'apikey', apikey: { key: 'X-Key', value: '{{key}}', in: 'header' } },
    variable: [
      { key: 'host', value: 'h' },
      { key: 'n', value: 3 },
    ],
    item: [
      {
        name: 'Folder',
        auth: { type: 'bearer', bearer: [{ key: 'token', value: 'T' }] },
        item: [
          {
            name: 'Get',
            request: {
              method: 'get',
              url: {
                protocol: 'https',
                host: ['api', 'example', 'com'],
                port: '8443',
                path: ['v1', 'items'],
                query: [
                  { key: 'a', value: '1' },
                  { key: 'off', value: '2', disabled: true },
                ],
              },
            },
          },
          {
            name: 'Upload',
            request: {
              method: 'POST',
              url: 'http://h/u',
              body: {
                mode: 'formdata',
                formdata: [
                  { key: 'f', type: 'file', src: ['/etc/passwd'] },
                  { key: 't', value: 'v', disabled: true },
                ],
              },
            },
          },
        ],
      },
      {
        name: 'Graph',
        request: {
          method: 'POST',
          url: { raw: 'http://h/g' },
          body: { mode: 'graphql', graphql: { query: '{ a }', variables: '{"x": 1}' } },
        },
      },
      { name: 'Plain', request: 'http://h/plain' },
      { name: 'Dropped' },
    ],
  };

  it('reads folders, inherited auth, url objects and body modes', () => {
    const read = readPostman(JSON.stringify({ collection }));
    if (!('collection' in read)) throw new Error('not a collection');
    const c = read.collection;
    expect(c.name).toBe('API');
    expect(c.variables).toEqual([
      { key: 'host', value: 'h', enabled: true },
      { key: 'n', value: '3', enabled: true },
    ]);
    const folder = c.children[0]!;
    if (folder.kind !== 'folder') throw new Error('not a folder');
    const [get, upload] = folder.children.map((n) => (n.kind === 'request' ? n.request : null));
    expect(get).toMatchObject({
      method: 'GET',
      url: 'https://api.example.com:8443/v1/items?a=1',
      params: [
        { key: 'a', value: '1', enabled: true },
        { key: 'off', value: '2', enabled: false },
      ],
      auth: { type: 'bearer', token: 'T' },
    });
    expect(upload!.body.multipart).toEqual([
      { key: 'f', value: '/etc/passwd', enabled: true, kind: 'file', imported: true },
      { key: 't', value: 'v', enabled: false, kind: 'text' },
    ]);
    const [, graph, plain] = c.children.map((n) => (n.kind === 'request' ? n.request : null));
    expect(graph!.body).toMatchObject({
      mode: 'raw',
      rawType: 'json',
      raw: '{\n  "query": "{ a }",\n  "variables": {\n    "x": 1\n  }\n}',
    });
    expect(graph!.auth).toMatchObject({ type: 'apikey', key: 'X-Key', value: '{{key}}', in: 'header' });
    expect(plain).toMatchObject({ method: 'GET', url: 'http://h/plain' });
    expect(c.children).toHaveLength(3);
  });

  it('cuts folders at 32 levels and tells environments and other files apart', () => {
    let deep: Record<string, unknown> = { name: 'leaf', request: 'http://h' };
    for (let i = 0; i < 40; i++) deep = { name: `f${i}`, item: [deep] };
    const read = readPostman(JSON.stringify({ info: { name: 'Deep' }, item: [deep] }));
    let depth = 0;
    let nodes = 'collection' in read ? read.collection.children : [];
    while (nodes[0]?.kind === 'folder') {
      depth++;
      nodes = nodes[0].children;
    }
    expect(depth).toBe(32);
    expect(readPostman('{"name":"Dev","values":[{"key":"a","value":"1","enabled":false}]}')).toEqual({
      environment: { name: 'Dev', variables: [{ key: 'a', value: '1', enabled: false }] },
    });
    expect(() => readPostman('{"info":{}}')).toThrow('not a Postman collection or environment');
    expect(() => readPostman('{')).toThrow('not JSON');
  });

  it('round-trips a collection through version 2.1', () => {
    const original = readCollection({
      name: 'Round',
      variables: [{ key: 'v', value: '1', enabled: false }],
      children: [
        {
          kind: 'folder',
          name: 'F',
          children: [
            {
              kind: 'request',
              request: {
                name: 'R',
                method: 'PUT',
                url: 'https://h.example/a/b?x=1',
                params: [
                  { key: 'x', value: '1' },
                  { key: 'y', value: '2', enabled: false },
                ],
                headers: [{ key: 'H', value: 'v', enabled: false }],
                body: { mode: 'urlencoded', form: [{ key: 'k', value: 'v' }] },
                auth: { type: 'basic', username: 'u', password: 'p' },
              },
            },
          ],
        },
      ],
    });
    const text = writePostman(original);
    const written = JSON.parse(text);
    expect(written.info.schema).toBe('https://schema.getpostman.com/json/collection/v2.1.0/collection.json');
    expect(written.item[0].item[0].request.url).toEqual({
      raw: 'https://h.example/a/b?x=1',
      protocol: 'https',
      host: ['h', 'example'],
      path: ['a', 'b'],
      query: [
        { key: 'x', value: '1' },
        { key: 'y', value: '2', disabled: true },
      ],
    });
    const read = readPostman(text);
    if (!('collection' in read)) throw new Error('not a collection');
    const strip = (c: unknown) => JSON.parse(JSON.stringify(c, (k, v) => (k === 'id' ? undefined : v)));
    expect(strip(read.collection)).toEqual(strip({ ...original, id: undefined }));
  });

  it('proposes a file name without characters that paths refuse', () => {
    expect(exportFileName('a/b:c*?"<>|\\d')).toBe('a_b_c_______d.postman_collection.json');
    expect(exportFileName('')).toBe('collection.postman_collection.json');
  });
});

describe('.http files', () => {
  const file = [
    '@host = example.test',
    '# @name first',
    'GET {{host}}/a HTTP/1.1',
    '  ?x=1',
    '  &y=2',
    'Accept: application/json',
    '# a comment header line',
    '',
    '###  Second  ',
    '// comment',
    'POST https://h/b',
    'Content-Type: application/xml',
    '',
    '<a/>',
    '',
    '',
    '### Plain text',
    'just words',
    'GET http://never',
  ].join('\r\n');

  it('reads variables, names, targets, headers and bodies per block', () => {
    const parsed = parseHttpFile(file);
    expect([...parsed.variables]).toEqual([['host', 'example.test']]);
    expect(parsed.requests.map((r) => [r.name, r.method, r.target, r.headers.map((h) => h.key), r.body])).toEqual([
      ['first', 'GET', '{{host}}/a?x=1&y=2', ['Accept'], ''],
      ['Second', 'POST', 'https://h/b', ['Content-Type'], '<a/>'],
    ]);
    expect(specOfFileRequest(parsed.requests[1]!).body).toMatchObject({ mode: 'raw', rawType: 'xml', raw: '<a/>' });
    expect(specOfFileRequest(parsed.requests[0]!).params.map((p) => p.key)).toEqual(['x', 'y']);
  });

  it('finds the request of the block that holds the caret; the "###" line belongs to its block', () => {
    const parsed = parseHttpFile(file);
    const hashes = file.indexOf('###  Second');
    expect(requestAt(parsed, hashes - 1)?.name).toBe('first');
    expect(requestAt(parsed, hashes)?.name).toBe('Second');
    expect(requestAt(parsed, file.length)).toBeNull();
    expect(requestAt(parseHttpFile('GET http://a'), 12)?.target).toBe('http://a');
  });
});
