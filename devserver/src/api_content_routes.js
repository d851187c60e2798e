'use strict';

// The API service's content endpoints: account changes and profile image, members,
// notifications, data tables (viewer) and files.

const { HttpError, sendData, readJson } = require('./http_util');
const { iso } = require('./store');
const { readRaw, parseMultipart } = require('./body_util');
const contentSeed = require('./seed_content.json');
const { boardTables, recalculate } = require('./board_tables');
const { seededPicture } = require('./pictures');

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;
const IMAGE_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml' };

function createContent(seed, start) {
  const content = structuredClone(seed);
  content.notifications = content.notifications.map(({ minutesAgo, ...n }) => ({
    companyId: 'velmora-demo',
    ...n,
    createdAt: iso(start - (minutesAgo ?? 0) * MINUTE),
  }));
  content.prefsByUser = new Map();
  content.marketingByUser = new Map();
  content.images = new Map();
  content.pictures = new Map(); // drawn on first request, by uri
  content.digests = [];
  content.tables.push(...boardTables(start));
  for (const table of content.tables) {
    table.lastUpdates = (table.lastUpdates ?? []).map(({ minutesAgo, ...u }) => ({ ...u, updatedAt: iso(start - minutesAgo * MINUTE) }));
    table.updatedAt = table.lastUpdates[0]?.updatedAt ?? iso(start - 30 * DAY);
  }
  for (const group of content.fileGroups) {
    group.files = group.files.map(({ daysAgo, ...f }) => ({ ...f, createTime: iso(start - (daysAgo ?? 0) * DAY) }));
  }
  // Files attached to one cell of a table row are asked for by table id and "<column>_<row>"; they are no
  // file group of their own, so the group list leaves them out.
  content.rowFiles = (content.rowFiles ?? []).map(({ tableId, columnId, rowNum, files }) => ({
    category: String(tableId),
    identifier: `${columnId}_${rowNum}`,
    files: files.map(({ daysAgo, ...f }) => ({ ...f, createTime: iso(start - (daysAgo ?? 0) * DAY) })),
  }));
  content.nextRecordRow = new Map();
  // Every row has a data row id of its own that no later row is given, even under a reused row number:
  // seeded rows keep 10000 + their number, new rows count on from the table's highest.
  for (const table of content.tables) {
    for (const row of table.rows) row.dataRowId ??= 10000 + row.rowNum;
    table.nextDataRowId = table.rows.reduce((max, r) => Math.max(max, r.dataRowId), 10000) + 1;
  }
  return content;
}

function intParam(value, name, { min = 0, fallback } = {}) {
  if (value === null || value === undefined) {
    if (fallback !== undefined) return fallback;
    throw new HttpError(400, 'INVALID_PARAMETER', `"${name}" is required`);
  }
  if (!/^-?\d+$/.test(value) || Number(value) < min) throw new HttpError(400, 'INVALID_PARAMETER', `"${name}" must be an integer`);
  return Number(value);
}

function requireText(body, name, { allowEmpty = false } = {}) {
  const value = body[name];
  if (typeof value !== 'string' || (!allowEmpty && value.trim() === '')) {
    throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" must be a non-empty text`);
  }
  return value;
}

// Reads a multipart/form-data body into { name: { filename, contentType, data } } for its parts.
function readMultipart(req, limit) {
  const type = String(req.headers['content-type'] ?? '');
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(type);
  if (!/^multipart\/form-data/i.test(type) || !match) {
    return Promise.reject(new HttpError(400, 'INVALID_FORM', 'a multipart form is required'));
  }
  return readRaw(req, limit).then((body) => {
    const { fields, files } = parseMultipart(type, body);
    const parts = { ...files };
    for (const [name, text] of Object.entries(fields)) {
      parts[name] = { filename: undefined, contentType: 'text/plain', data: Buffer.from(text, 'utf8') };
    }
    return parts;
  });
}

function addContentRoutes(router, { store, requireSession }) {
  store.content ??= createContent(contentSeed, store.now());
  const content = store.content;

  const tableById = (id) => {
    const table = content.tables.find((t) => t.tableId === id);
    if (!table) throw new HttpError(404, 'TABLE_NOT_FOUND');
    return table;
  };
  const canWrite = (user, table) => !!user.isOwner || table.writableByRoles.includes(user.roleId);
  const rowOut = (row) => ({ rowNum: row.rowNum, dataRowId: row.dataRowId ?? 10000 + row.rowNum, cells: { ...row.cells }, formulaMeta: row.formulaMeta ?? null, setting: row.setting ?? null });
  const matches = (row, search) => !search || Object.values(row.cells).some((v) => String(v ?? '').toLowerCase().includes(search.toLowerCase()));
  const sortedRows = (table, q) => {
    const search = q.get('search');
    let rows = table.rows.filter((r) => matches(r, search));
    const filters = q.get('filters');
    if (filters !== null) {
      let list;
      try {
        list = JSON.parse(filters);
      } catch {
        throw new HttpError(400, 'INVALID_PARAMETER', '"filters" must be JSON');
      }
      if (!Array.isArray(list)) throw new HttpError(400, 'INVALID_PARAMETER', '"filters" must be a list');
      for (const f of list) {
        const key = String(f.columnId);
        const value = String(f.value ?? '');
        rows = rows.filter((r) => {
          const cell = String(r.cells[key] ?? '');
          if (f.operator === 'contains') return cell.includes(value);
          if (f.operator === '!=') return cell !== value;
          return cell === value;
        });
      }
    }
    const sortCol = q.get('sortCol');
    if (sortCol !== null) {
      const column = table.columns.find((c) => String(c.columnId) === sortCol || c.columnName === sortCol);
      const key = column ? String(column.columnId) : sortCol;
      const dir = q.get('sortDir') === 'desc' ? -1 : 1;
      // A row's system times: seeded rows have none, so their numbers order them.
      const system = !column && (sortCol === '_createdAt' || sortCol === '_updatedAt') ? sortCol.slice(1) : null;
      rows = [...rows].sort((a, b) => {
        if (system) return (String(a[system] ?? '').localeCompare(String(b[system] ?? '')) || a.rowNum - b.rowNum) * dir;
        const x = a.cells[key];
        const y = b.cells[key];
        if (typeof x === 'number' && typeof y === 'number') return (x - y) * dir;
        return String(x ?? '').localeCompare(String(y ?? '')) * dir;
      });
    }
    return rows;
  };
  const page = (rows, q, { limit: fixedLimit } = {}) => {
    const offset = intParam(q.get('offset'), 'offset', { fallback: 0 });
    const limit = fixedLimit ?? intParam(q.get('limit'), 'limit', { min: 1, fallback: 30 });
    return { rows: rows.slice(offset, offset + limit).map(rowOut), totalRows: rows.length };
  };
  const tableInfo = (user, t) => ({
    tableId: t.tableId,
    groupName: t.name,
    rowCount: t.rows.length,
    recentUpdated: t.updatedAt,
    canWriteData: canWrite(user, t),
  });

  // --- members

  const member = (u, days) => ({
    id: u.id,
    name: u.name,
    email: u.email,
    phone: u.phone ?? null,
    profileImage: u.profileImage ?? null,
    createdAt: iso(store.now() - days * DAY),
  });
  router.on('GET', /^\/api\/auth\/pending-users$/, async (ctx) => {
    requireSession(ctx);
    sendData(ctx.res, { users: content.pendingUsers.map((u) => member(u, u.requestedDaysAgo)) });
  });
  router.on('GET', /^\/api\/auth\/rejected-users$/, async (ctx) => {
    requireSession(ctx);
    sendData(ctx.res, { users: content.rejectedUsers.map((u) => member(u, u.requestedDaysAgo)) });
  });
  router.on('GET', /^\/api\/auth\/approved-users$/, async (ctx) => {
    requireSession(ctx);
    const users = [...store.users.values()]
      .filter((u) => u.status === 'active' || u.status === 'inactive')
      .map((u) => {
        const info = store.userInfo(u);
        return {
          id: info.id,
          name: info.name,
          email: info.email,
          phone: info.phone,
          profileImage: info.profileImage,
          createdAt: info.createdAt,
          roleId: info.roleId,
          roleName: info.roleName,
          isActive: u.status === 'active',
          approvedAt: info.createdAt,
          isOwner: info.isOwner,
          isDeputy: info.isDeputy,
        };
      });
    sendData(ctx.res, { users });
  });

  // --- notifications, marketing consent, daily digest

  const notificationsOf = (user) => content.notifications.filter((n) => n.userId === user.id);
  router.on('GET', /^\/api\/notification$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const items = notificationsOf(user).sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    sendData(ctx.res, { items, unreadCount: items.filter((n) => n.isRead !== 1).length });
  });
  router.on('PUT', /^\/api\/notification\/read-all$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const unread = notificationsOf(user).filter((n) => n.isRead !== 1);
    for (const n of unread) n.isRead = 1;
    sendData(ctx.res, { updated: unread.length });
  });
  router.on('PUT', /^\/api\/notification\/(\d+)\/read$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const n = notificationsOf(user).find((x) => x.id === Number(ctx.params[0]));
    if (!n) throw new HttpError(404, 'NOTIFICATION_NOT_FOUND');
    n.isRead = 1;
    sendData(ctx.res, { id: n.id, isRead: 1 });
  });
  router.on('DELETE', /^\/api\/notification\/read$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const before = content.notifications.length;
    content.notifications = content.notifications.filter((n) => n.userId !== user.id || n.isRead !== 1);
    sendData(ctx.res, { deleted: before - content.notifications.length });
  });
  router.on('GET', /^\/api\/notification\/prefs$/, async (ctx) => {
    const { user } = requireSession(ctx);
    sendData(ctx.res, { app: { ...content.notificationPrefs, ...(content.prefsByUser.get(user.id) ?? {}) } });
  });
  router.on('PUT', /^\/api\/notification\/prefs$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const app = body.app;
    if (!app || typeof app !== 'object' || Array.isArray(app) || !Object.values(app).every((v) => typeof v === 'boolean')) {
      throw new HttpError(400, 'INVALID_PREFS', '"app" must map categories to flags');
    }
    const merged = { ...(content.prefsByUser.get(user.id) ?? {}), ...app };
    content.prefsByUser.set(user.id, merged);
    sendData(ctx.res, { app: { ...content.notificationPrefs, ...merged } });
  });
  router.on('GET', /^\/api\/user\/consent\/marketing$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const consent = content.marketingByUser.get(user.id);
    sendData(ctx.res, { agreed: consent?.agreed ?? false, channel: consent?.channel ?? null, updatedAt: consent?.updatedAt ?? null });
  });
  router.on('PUT', /^\/api\/user\/consent\/marketing$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    if (typeof body.agreed !== 'boolean') throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', '"agreed" must be a flag');
    const channel = requireText(body, 'channel');
    const consent = { agreed: body.agreed, channel, updatedAt: iso(store.now()) };
    content.marketingByUser.set(user.id, consent);
    sendData(ctx.res, consent);
  });
  router.on('POST', /^\/api\/mail\/daily-digest$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const unread = notificationsOf(user).filter((n) => n.isRead !== 1).length;
    content.digests.push({ userId: user.id, at: iso(store.now()) });
    sendData(ctx.res, { queued: true, to: user.email, items: unread });
  });

  // --- data tables (viewer)

  router.on('GET', /^\/api\/viewer\/(tables|groups)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    sendData(ctx.res, { groups: content.tables.map((t) => tableInfo(user, t)) });
  });
  router.on('POST', /^\/api\/viewer\/tables\/write-access$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const ids = body.tableIds;
    if (!Array.isArray(ids) || ids.length > 200 || !ids.every((id) => Number.isInteger(id))) {
      throw new HttpError(400, 'INVALID_PARAMETER', '"tableIds" must be a list of at most 200 integers');
    }
    const answer = {};
    for (const id of ids) {
      const table = content.tables.find((t) => t.tableId === id);
      if (table) answer[id] = canWrite(user, table);
    }
    sendData(ctx.res, answer);
  });
  router.on('GET', /^\/api\/viewer\/meta\/(\d+)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    sendData(ctx.res, {
      group: { tableId: t.tableId, groupName: t.name, groupDescription: t.description ?? null },
      columns: t.columns.map((c) => ({ defaultValue: null, isUnique: 0, automation: null, setting: null, ...c })),
      viewerSetting: { widgetId: ctx.query.get('widgetId'), frozenColumns: 1, ...(t.viewerSetting ?? {}) },
    });
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    sendData(ctx.res, page(sortedRows(t, ctx.query), ctx.query));
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/grouped$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const col = intParam(ctx.query.get('groupByCol'), 'groupByCol');
    const rows = sortedRows(t, ctx.query);
    const groups = new Map();
    for (const r of rows) {
      const key = String(r.cells[col] ?? '');
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(r);
    }
    sendData(ctx.res, {
      groups: [...groups].map(([value, list]) => ({ groupValue: value, groupLabel: value || '(empty)', rowCount: list.length, rows: list.slice(0, 30).map(rowOut) })),
      totalRows: rows.length,
    });
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/grouped\/([^/]*)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const col = intParam(ctx.query.get('groupByCol'), 'groupByCol');
    const rows = sortedRows(t, ctx.query).filter((r) => String(r.cells[col] ?? '') === ctx.params[1]);
    sendData(ctx.res, page(rows, ctx.query));
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/subgrid\/(\d+)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    sendData(ctx.res, page(t.subgrids?.[ctx.params[1]] ?? [], ctx.query));
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/row\/(\d+)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const row = t.rows.find((r) => r.rowNum === Number(ctx.params[1]));
    if (!row) throw new HttpError(404, 'ROW_NOT_FOUND');
    sendData(ctx.res, {
      rowNum: row.rowNum,
      dataRowId: row.dataRowId,
      cells: Object.entries(row.cells).map(([field, value]) => ({ columnField: Number(field), cellValue: value })),
      setting: row.setting ?? { color: null },
    });
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/rowFields$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    sendData(ctx.res, { rowFields: t.rows.map((r) => r.rowNum) });
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/timeline$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const col = String(intParam(ctx.query.get('timelineColumnId'), 'timelineColumnId'));
    const from = ctx.query.get('startDate') ?? '';
    const to = ctx.query.get('endDate') ?? '\uffff';
    const rows = t.rows
      .filter((r) => typeof r.cells[col] === 'string' && r.cells[col] >= from && r.cells[col] <= to)
      .sort((a, b) => a.cells[col].localeCompare(b.cells[col]));
    sendData(ctx.res, page(rows, ctx.query, { limit: Math.min(30, intParam(ctx.query.get('limit'), 'limit', { min: 1, fallback: 30 })) }));
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/kanban$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const field = intParam(ctx.query.get('kanbanColumnField'), 'kanbanColumnField');
    const column = t.columns.find((c) => c.columnId === field);
    if (!column) throw new HttpError(400, 'INVALID_PARAMETER', 'unknown lane column');
    let lanes = column.setting?.options ?? [...new Set(t.rows.map((r) => String(r.cells[field] ?? '')))];
    const wanted = ctx.query.get('kanbanColumns');
    if (wanted !== null) {
      let list;
      try {
        list = JSON.parse(wanted);
      } catch {
        throw new HttpError(400, 'INVALID_PARAMETER', '"kanbanColumns" must be JSON');
      }
      if (Array.isArray(list) && list.length > 0) lanes = list.map(String);
    }
    const colors = ['#6366F1', '#F59E0B', '#10B981', '#EF4444', '#0EA5E9'];
    const cards = t.rows.filter((r) => lanes.includes(String(r.cells[field] ?? '')));
    sendData(ctx.res, {
      columns: lanes.map((value, i) => ({ columnValue: value, label: value, color: colors[i % colors.length], cardCount: cards.filter((r) => String(r.cells[field]) === value).length })),
      cards: cards.map((r) => ({ rowField: r.rowNum, columnValue: String(r.cells[field] ?? ''), cells: { ...r.cells } })),
      totalCards: cards.length,
    });
  });
  router.on('GET', /^\/api\/viewer\/data\/(\d+)\/calendar$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const col = String(intParam(ctx.query.get('dateColumn'), 'dateColumn'));
    intParam(ctx.query.get('year'), 'year');
    intParam(ctx.query.get('month'), 'month', { min: 1 });
    const from = ctx.query.get('gridStart') ?? '';
    const to = ctx.query.get('gridEnd') ?? '\uffff';
    const limit = Math.min(1000, intParam(ctx.query.get('limit'), 'limit', { min: 1, fallback: 1000 }));
    const rows = t.rows.filter((r) => typeof r.cells[col] === 'string' && r.cells[col] >= from && r.cells[col] <= to);
    sendData(ctx.res, { rows: rows.slice(0, limit).map(rowOut), totalRows: rows.length });
  });
  router.on('GET', /^\/api\/viewer\/last-update\/(\d+)$/, async (ctx) => {
    requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    const offset = intParam(ctx.query.get('offset'), 'offset', { fallback: 0 });
    const limit = intParam(ctx.query.get('limit'), 'limit', { min: 1, fallback: 20 });
    sendData(ctx.res, { items: t.lastUpdates.slice(offset, offset + limit) });
  });
  router.on('POST', /^\/api\/viewer\/(\d+)\/post$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    if (!canWrite(user, t)) throw new HttpError(403, 'TABLE_WRITE_DENIED', 'TABLE_WRITE_DENIED', { code: 'TABLE_WRITE_DENIED' });
    const list = body.createInfo?.cellModelList;
    if (body.targetType !== 'rowSettings' || !Array.isArray(list)) throw new HttpError(400, 'INVALID_PARAMETER');
    const rowNum = t.rows.reduce((max, r) => Math.max(max, r.rowNum), 0) + 1;
    const cells = {};
    for (const cell of list) {
      if (!Number.isInteger(cell.columnField) || !t.columns.some((c) => c.columnId === cell.columnField)) {
        sendData(ctx.res, { success: false, error: 'Unknown column', errorCode: 'COLUMN_NOT_FOUND' });
        return;
      }
      cells[cell.columnField] = cell.cellValue;
    }
    t.rows.push({ rowNum, dataRowId: t.nextDataRowId++, cells, createdAt: iso(store.now()), updatedAt: iso(store.now()) });
    t.updatedAt = iso(store.now());
    sendData(ctx.res, { success: true, field: rowNum, recalculatedCells: [] });
  });
  router.on('POST', /^\/api\/viewer\/(\d+)\/changes$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const t = tableById(Number(ctx.params[0]));
    if (!canWrite(user, t)) {
      sendData(ctx.res, { success: false, error: 'You may not change this table', errorCode: 'TABLE_WRITE_DENIED' });
      return;
    }
    if (!Array.isArray(body.changes)) throw new HttpError(400, 'INVALID_PARAMETER', '"changes" must be a list');
    const recalculatedCells = [];
    for (const change of body.changes) {
      if (change.targetType === 'cell' && change.changeType === 'put') {
        const row = t.rows.find((r) => r.rowNum === change.targetField?.rowNum);
        const column = t.columns.find((c) => c.columnId === change.targetField?.columnId);
        if (!row || !column) {
          sendData(ctx.res, { success: false, error: 'Row or column not found', errorCode: 'CELL_NOT_FOUND' });
          return;
        }
        if (column.automation) {
          sendData(ctx.res, { success: false, error: 'Computed columns cannot be edited', errorCode: 'COLUMN_AUTOMATED' });
          return;
        }
        row.cells[column.columnId] = change.changeInfo?.cellValue ?? null;
        row.updatedAt = iso(store.now());
        t.lastUpdates.unshift({ columnName: column.columnName, value: row.cells[column.columnId], rowNum: row.rowNum, updatedAt: iso(store.now()) });
        recalculatedCells.push(...recalculate(t, row, column.columnId));
      } else if (change.targetType === 'rowSettings' && change.changeType === 'delete') {
        t.rows = t.rows.filter((r) => r.rowNum !== change.targetField);
      } else {
        throw new HttpError(400, 'INVALID_PARAMETER', 'unknown change');
      }
    }
    t.updatedAt = iso(store.now());
    sendData(ctx.res, { success: true, recalculatedCells, movedRows: [] });
  });

  // --- files

  router.on('GET', /^\/api\/file\/groups$/, async (ctx) => {
    requireSession(ctx);
    sendData(ctx.res, {
      groups: content.fileGroups.map(({ files, ...g }) => ({ ...g, fileCount: files.length })),
    });
  });
  router.on('GET', /^\/api\/file$/, async (ctx) => {
    requireSession(ctx);
    const group = [...content.fileGroups, ...content.rowFiles].find((g) => g.category === ctx.query.get('category') && g.identifier === ctx.query.get('identifier'));
    sendData(ctx.res, { files: group ? group.files : [] });
  });
  router.on('GET', /^\/api\/file\/image$/, async (ctx) => {
    requireSession(ctx);
    const uri = ctx.query.get('uri') ?? '';
    // A path the service handed out for a picture of its own (a profile image) comes back here too.
    const uploaded = content.images.get(uri) ?? store.account?.imageAt(uri);
    let type;
    let data;
    if (uploaded) {
      ({ contentType: type, data } = uploaded);
    } else {
      const file = [...content.fileGroups, ...content.rowFiles].flatMap((g) => g.files).find((f) => f.uri === uri);
      const ext = uri.split('.').pop().toLowerCase();
      if (!file || !IMAGE_TYPES[ext]) throw new HttpError(404, 'FILE_NOT_FOUND');
      // Seeded files carry no bytes: each image gets a picture drawn for it (a PNG, as the seed names them).
      if (!content.pictures.has(uri)) content.pictures.set(uri, seededPicture(file.name));
      type = 'image/png';
      data = content.pictures.get(uri);
    }
    ctx.res.writeHead(200, { 'Content-Type': type, 'Content-Length': data.length, 'Cache-Control': 'private, max-age=300', 'X-Content-Type-Options': 'nosniff' });
    ctx.res.end(data);
  });
  // Settings forms, the input store and the roles list are answered by settings_routes.js.
}

module.exports = { addContentRoutes, readMultipart };
