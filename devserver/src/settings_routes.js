'use strict';

// The API service's settings endpoints: the company's settings forms (one of every field type and
// visibility rule), the member's records of them in the input store, and the roles list, which only
// members who manage users or permissions may read.

const { HttpError, sendData, readJson } = require('./http_util');
const settingsSeed = require('./settings_seed.json');

function intParam(value, name) {
  if (value === null || value === undefined || !/^\d+$/.test(value)) {
    throw new HttpError(400, 'INVALID_PARAMETER', `"${name}" must be an integer`);
  }
  return Number(value);
}

function registerSettingsRoutes(router, { store, requireSession }) {
  store.settingsForms ??= structuredClone(settingsSeed);
  const settings = store.settingsForms;

  // --- roles

  const mayReadRoles = (user) => {
    const info = store.userInfo(user);
    const allAdmin = !!store.accountInfo().accessPolicy?.allAdmin;
    return allAdmin || info.isOwner || info.isDeputy || info.permissions.includes('permission_manage') || info.permissions.includes('user_manage');
  };
  router.on('GET', /^\/api\/roles$/, async (ctx) => {
    const { user } = requireSession(ctx);
    if (!mayReadRoles(user)) throw new HttpError(403, 'PERMISSION_DENIED');
    const withAuth = ctx.query.get('includeAuth') === 'true';
    const roles = store.roles.map((r, i) => ({
      id: r.id,
      name: r.name,
      isSystem: !!r.isSystem,
      isDefault: !!r.isDefault,
      sortOrder: i + 1,
      ...(withAuth ? { permissions: [...r.permissions] } : {}),
      createdAt: '2025-01-02T09:00:00.000Z',
      updatedAt: '2025-06-30T09:00:00.000Z',
    }));
    sendData(ctx.res, { roles });
  });

  // --- settings forms and the input store

  const entryByKey = (key) => {
    const m = /^settings-form:(\d+)$/.exec(key);
    const entry = m && settings.settingsForms.find((f) => f.id === Number(m[1]));
    if (!entry) throw new HttpError(404, 'FORM_NOT_FOUND');
    return entry;
  };
  router.on('GET', /^\/api\/builder\/settings\/forms$/, async (ctx) => {
    requireSession(ctx);
    sendData(ctx.res, { settingsForms: settings.settingsForms.map(({ tableId, ...f }) => f) });
  });
  router.on('GET', /^\/api\/builder\/forms\/([^/]+)$/, async (ctx) => {
    requireSession(ctx);
    const form = settings.forms[ctx.params[0]];
    if (!form) throw new HttpError(404, 'FORM_NOT_FOUND');
    sendData(ctx.res, { form });
  });
  router.on('GET', /^\/api\/input-store\/([^/]+)\/history$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const entry = entryByKey(ctx.params[0]);
    if (ctx.query.get('pageId') !== 'settings' || ctx.query.get('widgetType') !== 'user-form') throw new HttpError(400, 'INVALID_PARAMETER');
    if (ctx.query.get('formId') !== entry.formId) throw new HttpError(400, 'FORM_MISMATCH');
    const items = settings.formRecords
      .filter((r) => r.userId === user.id && r.formId === entry.formId)
      .map((r) => ({ rowNum: r.rowNum, fields: { ...r.fields }, cycleKey: 'none', updatedBy: user.name }));
    sendData(ctx.res, { tableId: entry.tableId, items, totalCount: items.length });
  });
  router.on('POST', /^\/api\/input-store\/save$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    if (typeof body.widgetId !== 'string') throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', '"widgetId" must be a text');
    const entry = entryByKey(body.widgetId);
    if (body.formId !== entry.formId || body.pageId !== 'settings' || body.dataMode !== 'individual') throw new HttpError(400, 'INVALID_PARAMETER');
    if (!Array.isArray(body.fields) || !body.fields.every((f) => typeof f?.fieldName === 'string' && typeof f.value === 'string')) {
      throw new HttpError(400, 'INVALID_PARAMETER', '"fields" must hold {fieldName, value} texts');
    }
    const known = new Set(settings.forms[entry.formId].fields.map((f) => f.id));
    if (!body.fields.every((f) => known.has(f.fieldName))) throw new HttpError(400, 'UNKNOWN_FIELD');
    const fields = Object.fromEntries(body.fields.map((f) => [f.fieldName, f.value]));
    const mine = settings.formRecords.filter((r) => r.userId === user.id && r.formId === entry.formId);
    let record;
    if (body.rowNum !== undefined && body.rowNum !== null) {
      record = mine.find((r) => r.rowNum === body.rowNum);
      if (!record) throw new HttpError(404, 'RECORD_NOT_FOUND');
      Object.assign(record.fields, fields);
    } else {
      const rowNum = settings.formRecords.filter((r) => r.formId === entry.formId).reduce((max, r) => Math.max(max, r.rowNum), 0) + 1;
      record = { userId: user.id, formId: entry.formId, rowNum, fields };
      settings.formRecords.push(record);
    }
    sendData(ctx.res, { tableId: entry.tableId, rowNum: record.rowNum, cycleKey: 'none', savedFields: body.fields.length, isNewRecord: body.rowNum === undefined || body.rowNum === null });
  });
  router.on('DELETE', /^\/api\/input-store\/(\d+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const rowNum = Number(ctx.params[0]);
    const tableId = intParam(ctx.query.get('tableId') ?? ctx.query.get('groupId'), 'tableId');
    const entry = settings.settingsForms.find((f) => f.tableId === tableId);
    if (!entry) throw new HttpError(404, 'TABLE_NOT_FOUND');
    const record = settings.formRecords.find((r) => r.userId === user.id && r.formId === entry.formId && r.rowNum === rowNum);
    if (!record) throw new HttpError(404, 'RECORD_NOT_FOUND');
    settings.formRecords = settings.formRecords.filter((r) => r !== record);
    sendData(ctx.res, { deletedRowNum: rowNum, deletedFields: Object.keys(record.fields).length });
  });
}

module.exports = { registerSettingsRoutes };
