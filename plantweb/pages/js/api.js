// The server's JSON API. Every failure becomes an ApiError with the HTTP status and the
// server's reason; a 401 from any call also tells the shell (onSessionEnded), which
// leads to the login and back to where the user was.
export class ApiError extends Error {
  constructor(status, reason, retryAfter = null) {
    super(reason);
    this.status = status;      // 0: no answer at all
    this.reason = reason;      // the server's words, or the network's
    this.retryAfter = retryAfter;
  }
}

let onSessionEnded = () => {};
export function whenSessionEnds(handler) { onSessionEnded = handler; }

async function call(method, path, body, { quiet401 = false, contentType = null } = {}) {
  const init = { method, headers: { Accept: 'application/json' }, credentials: 'same-origin', cache: 'no-store' };
  if (contentType !== null) {
    init.headers['Content-Type'] = contentType;
    init.body = body;
  } else if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch (e) {
    throw new ApiError(0, String(e && e.message || e));
  }
  let json = null;
  try { json = await res.json(); } catch { /* a body that is not JSON: its status tells */ }
  if (res.ok) return json;
  const reason = json && typeof json.error === 'string' ? json.error : res.statusText;
  const retry = res.headers.get('Retry-After');
  const error = new ApiError(res.status, reason, retry === null ? null : Number(retry));
  error.body = json;  // the whole answer: a refused import lists its rows there
  if (res.status === 401 && !quiet401) onSessionEnded(error);
  throw error;
}

// A file from the server (a piece's PDF): {blob, name (from Content-Disposition), headers},
// or the same ApiError as any call when the server answers with an error.
async function file(path, params) {
  let res;
  try {
    res = await fetch(`${path}?${new URLSearchParams(params)}`, { credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    throw new ApiError(0, String(e && e.message || e));
  }
  if (res.ok) {
    const disposition = res.headers.get('Content-Disposition') || '';
    const name = (disposition.match(/filename="([^"]*)"/) || [])[1] || 'download';
    return { blob: await res.blob(), name, headers: res.headers };
  }
  let json = null;
  try { json = await res.json(); } catch { /* its status tells */ }
  const retry = res.headers.get('Retry-After');
  const error = new ApiError(res.status, json && typeof json.error === 'string' ? json.error : res.statusText,
    retry === null ? null : Number(retry));
  if (res.status === 401) onSessionEnded(error);
  throw error;
}

export const api = {
  file,
  get: (path, params) => call('GET', params ? `${path}?${new URLSearchParams(params)}` : path),
  post: (path, body) => call('POST', path, body),
  // A file as it is (a CSV of tolerance limits), with its own content type.
  postFile: (path, params, file, contentType) => call('POST', `${path}?${new URLSearchParams(params)}`, file, { contentType }),
  // The login's own 401 is a wrong password, not an ended session; /api/me at start-up
  // finds out whether there is a session at all.
  login: (name, password) => call('POST', '/api/login', { name, password }, { quiet401: true }),
  me: () => call('GET', '/api/me', undefined, { quiet401: true }),
};
